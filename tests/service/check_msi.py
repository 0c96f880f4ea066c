#!/usr/bin/env python3
"""The built installer's tables, read back with msiinfo: what it installs, where, and how.

  check_msi.py --msi varnel-setup-clock-V.msi --version V
Prints the tables it checks (msiinfo export), for the record.
"""
import argparse
import subprocess
import sys
import unittest

ARGS = None
UPGRADE_CODE = "{2170EE6D-2D8D-4D64-9C9C-DF36343D2D9A}"  # the product's for ever


def msiinfo(*args):
    return subprocess.run(["msiinfo"] + list(args), check=True, capture_output=True, text=True,
                          timeout=60).stdout


def rows(table):
    """The rows of a table as dicts by column name (msiinfo export: names, types, key, rows)."""
    lines = msiinfo("export", ARGS.msi, table).splitlines()
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:]]


class MsiTest(unittest.TestCase):
    def test_tables(self):
        tables = set(msiinfo("tables", ARGS.msi).split())
        self.assertLessEqual({"File", "Shortcut", "ServiceInstall", "ServiceControl", "Registry",
                              "Environment", "IniFile", "Upgrade", "CustomAction"}, tables)

    def test_files_in_the_program_folder_and_the_config_in_program_data(self):
        folder = {row["Component"]: row["Directory_"] for row in rows("Component")}
        files = {row["FileName"]: folder[row["Component_"]] for row in rows("File")}
        self.assertEqual(files, {
            "VarnelSetupClock.exe": "INSTALLDIR", "varnel-clock.exe": "INSTALLDIR",
            "README.txt": "INSTALLDIR", "LICENSE.txt": "INSTALLDIR",
            "THIRD-PARTY-NOTICES.txt": "INSTALLDIR", "sync.toml": "DATADIR"})
        directories = {row["Directory"]: row for row in rows("Directory")}
        self.assertEqual(directories["INSTALLDIR"]["Directory_Parent"], "ProgramFilesFolder")
        self.assertEqual(directories["DATADIR"]["Directory_Parent"], "CommonAppDataFolder")
        # The example config: never overwritten (128), left on removal (16).
        config = [row for row in rows("Component") if row["Component"] == "ExampleConfig"][0]
        self.assertEqual(int(config["Attributes"]) & (128 | 16), 128 | 16)

    def test_start_menu_shortcut_to_the_window(self):
        self.assertEqual([(r["Directory_"], r["Name"], r["Target"]) for r in rows("Shortcut")],
                         [("ProgramMenuFolder", "Varnel Setup Clock", "[#VarnelSetupClock.exe]")])

    def test_service_installed_started_stopped_and_removed_with_the_program(self):
        [service] = rows("ServiceInstall")
        self.assertEqual((service["Name"], service["DisplayName"], service["StartType"],
                          service["StartName"], service["Arguments"], service["Component_"]),
                         ("VarnelClockSync", "Varnel clock sync", "2",
                          "NT AUTHORITY\\LocalService", "service run", "CommandLineProgram"))
        [control] = rows("ServiceControl")
        # Start on install (1), stop on install and removal (2, 32), delete on removal (128).
        self.assertEqual((control["Name"], int(control["Event"]), control["Wait"]),
                         ("VarnelClockSync", 1 | 2 | 32 | 128, "1"))
        [configure] = rows("CustomAction")
        self.assertEqual((configure["Source"], configure["Target"]),
                         ("varnel_clock.exe", "service configure"))

    def test_event_log_source_path_and_first_display(self):
        registry = {(r["Key"].rstrip("\\"), r["Name"]): r["Value"] for r in rows("Registry")}
        source = r"SYSTEM\CurrentControlSet\Services\EventLog\Application\Varnel clock sync"
        self.assertEqual(registry[(source, "EventMessageFile")], "#%[#varnel_clock.exe]")
        self.assertEqual(registry[(source, "TypesSupported")], "#7")
        self.assertEqual([(r["Name"], r["Value"]) for r in rows("Environment")],
                         [("=-*PATH", "[~];[INSTALLDIR]")])
        [ini] = rows("IniFile")
        self.assertEqual((ini["FileName"], ini["Section"], ini["Key"], ini["Value"]),
                         ("sync.toml", "display.first", "port", '"[DISPLAY_PORT]"'))
        first = [r for r in rows("Component") if r["Component"] == "FirstDisplay"][0]
        self.assertEqual(first["Condition"], "DISPLAY_PORT")

    def test_version_and_upgrade(self):
        properties = {r["Property"]: r["Value"] for r in rows("Property")}
        self.assertEqual(properties["ProductVersion"], ARGS.version)
        self.assertEqual(properties["UpgradeCode"], UPGRADE_CODE)
        self.assertIn("DISPLAY_PORT", properties["SecureCustomProperties"].split(";"))
        upgrades = {r["ActionProperty"]: r for r in rows("Upgrade")}
        self.assertEqual(upgrades["WIX_UPGRADE_DETECTED"]["VersionMax"], ARGS.version)
        sequence = {r["Action"] for r in rows("InstallExecuteSequence")}
        self.assertLessEqual({"RemoveExistingProducts", "WriteEnvironmentStrings",
                              "RemoveEnvironmentStrings", "WriteIniValues", "InstallServices",
                              "StartServices", "ConfigureSyncService"}, sequence)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--msi", required=True)
    parser.add_argument("--version", required=True)
    ARGS, rest = parser.parse_known_args()
    print(msiinfo("tables", ARGS.msi))
    for table in ("File", "Shortcut", "ServiceInstall", "ServiceControl", "Registry",
                  "Environment", "IniFile", "CustomAction"):
        print(msiinfo("export", ARGS.msi, table))
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
