#!/usr/bin/env python3
"""The config reference, sync.toml(5), against the config reader of the real program.

  check_config_reference.py --program varnel-clock --manual packaging/linux/sync.toml.5 \
                            --sources src --sample packaging/linux/sync.toml ... [--mandoc mandoc]

Which keys the reader accepts is asked of the program itself: a candidate key goes into a
config with a value that no key takes (`[]`, then a table without a port), and the reader
either says "unknown key" or complains of something else. The candidates are the words in
quotes in the reader's source (every file under --sources whose name holds "config" or whose
text says "unknown key"), so a key added to the reader, however its table is written, is found
and must then be documented. Every config run here is refused before anything starts; run it in
a private /dev (scripts/private-dev) all the same, as CTest does.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None
SCOPES = {
    "top": ('TOP-LEVEL KEYS', "{key} = []\n"),
    "display": ('DISPLAY KEYS', "[display.probe]\n{key} = []\n"),
}
SCOPE_NAMES = {"top": "at the top of the file", "display": "in a [display.NAME] table"}
# A bare TOML key, as the reader's keys are written.
KEY = re.compile(r'"([a-z][a-z0-9_-]*)"')


def refusal(text, name="probe.toml"):
    """What the program says of a config holding `text`; None when it would have started."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as config:
            config.write(text)
        try:
            run = subprocess.run([ARGS.program, "sync", "--config", path], capture_output=True,
                                 text=True, timeout=20, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None  # it started: the caller's check fails
        if run.returncode != 64:
            return None
        return run.stderr.replace(path, name)


def accepted(key, scope):
    said = refusal(SCOPES[scope][1].format(key=key))
    if said is None:
        raise AssertionError("a config with only %r %s started the sync: expected a refusal"
                             % (key, SCOPE_NAMES[scope]))
    return "unknown key" not in said


def reader_candidates():
    words = set()
    for folder, _, files in os.walk(ARGS.sources):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            if "config" in name or "unknown key" in text:
                words.update(KEY.findall(text))
    return words


def manual_text():
    with open(ARGS.manual, encoding="utf-8") as page:
        return page.read()


def manual_sections():
    """The page's .SH sections: title -> lines."""
    sections, title = {}, None
    for line in manual_text().splitlines():
        if line.startswith(".SH "):
            title = line[4:].strip().strip('"')
            sections[title] = []
        elif title is not None:
            sections[title].append(line)
    return sections


def documented_keys(lines):
    """Keys with an entry of their own: `.TP`, then `.B key`, `.BI "key = " ...` or `.BI "[key." ...`,
    outside the lists that an entry may hold (between `.RS` and `.RE`)."""
    keys, depth = set(), 0
    for before, line in zip(lines, lines[1:]):
        depth += {".RS": 1, ".RE": -1}.get(before.split(" ")[0], 0)
        found = re.match(r'^\.(?:B|BI|BR)\s+"?\[?([a-z][a-z0-9_-]*)', line)
        if depth == 0 and before.strip() == ".TP" and found:
            keys.add(found.group(1))
    return keys


def unroff(text):
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\(dq", '"')


def manual_examples():
    lines = manual_sections().get("EXAMPLES", [])
    examples, current = [], None
    for line in lines:
        if line.startswith(".EX"):
            current = []
        elif line.startswith(".EE"):
            examples.append("\n".join(current) + "\n")
            current = None
        elif current is not None:
            current.append(unroff(line))
    return examples


def uncommented(sample):
    """The sample with its commented-out keys and tables taken in, as its reader is told to."""
    out = []
    for line in sample.splitlines():
        found = re.match(r"^#\s?(\[display\.[^\]]+\]|[a-z_]+\s*=.*)$", line)
        out.append(found.group(1) if found else line)
    return "\n".join(out) + "\n"


class ConfigReference(unittest.TestCase):

    def test_every_key_the_reader_accepts_is_documented_and_no_other(self):
        sections = manual_sections()
        candidates = reader_candidates()
        problems = []
        for scope, (section, _) in SCOPES.items():
            self.assertIn(section, sections, "%s has no section .SH \"%s\"" % (ARGS.manual, section))
            documented = documented_keys(sections[section])
            for key in sorted(candidates | documented):
                if key in documented and not accepted(key, scope):
                    problems.append(
                        '%s documents "%s" under .SH "%s", but the config reader refuses it '
                        "there (unknown key): remove its entry, or teach the reader the key"
                        % (ARGS.manual, key, section))
                elif key not in documented and accepted(key, scope):
                    problems.append(
                        'the config reader accepts "%s" %s, but %s does not document it: add '
                        'under .SH "%s" an entry\n    .TP\n    .BI "%s = " value\n    '
                        "what it does, its type and range, and its default"
                        % (key, SCOPE_NAMES[scope], ARGS.manual, section, key))
        if problems:
            self.fail("\n" + "\n".join(problems))

    def test_the_manual_examples_are_configs_the_reader_takes(self):
        examples = manual_examples()
        self.assertTrue(examples, "%s has no example between .EX and .EE under EXAMPLES"
                        % ARGS.manual)
        for example in examples:
            self.assertTakenWhole(example, "the example of %s:\n%s" % (ARGS.manual, example))

    def test_the_sample_configs_are_configs_and_point_to_the_manual(self):
        for path in ARGS.sample:
            with open(path, encoding="utf-8", newline="") as sample:
                text = sample.read().replace("\r\n", "\n")
            self.assertIn("sync.toml(5)", text, "%s: no pointer to the reference" % path)
            said = refusal(text, "sample.toml")
            self.assertIsNotNone(said, path)
            self.assertIn("no display", said, "%s is not a config the reader takes: %s"
                          % (path, said))
            self.assertTakenWhole(uncommented(text),
                                  "%s with its examples taken in" % path)

    def test_the_manual_is_clean_roff(self):
        run = subprocess.run(["groff", "-man", "-ww", "-z", ARGS.manual], capture_output=True,
                             text=True)
        self.assertEqual(run.stderr, "", run.stderr)
        if ARGS.mandoc:
            run = subprocess.run([ARGS.mandoc, "-T", "lint", "-W", "warning", ARGS.manual],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def assertTakenWhole(self, text, what):
        """`text` is read without a complaint: a display added with the port of its first
        display is then the only thing refused, and that is found after every display was read."""
        ports = re.findall(r'^port\s*=\s*(".*")', text, re.M)
        self.assertTrue(ports, "%s names no port" % what)
        said = refusal(text + '\n[display.zz-same-port]\nport = %s\n' % ports[0])
        self.assertIsNotNone(said, what)
        self.assertIn("is named by two displays", said, "%s is refused: %s" % (what, said))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--sample", action="append", default=[])
    parser.add_argument("--mandoc")
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
