// The HTTP face's rules that need no server: its address, the Host check, the page's escaping
// and order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/faces/http_host_check.h"
#include "sync/faces/http_listen.h"
#include "sync/faces/http_status_page.h"

namespace varnel::sync {
namespace {

TEST(HttpListenTest, TakesAddressesWhoseLoopbackIsKnownAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool loopback;
  };
  const Case good[] = {{"127.0.0.1:10500", "127.0.0.1", 10500, true},
                       {"127.3.4.5:1", "127.3.4.5", 1, true},
                       {"[::1]:65535", "::1", 65535, true},
                       {"localhost:80", "127.0.0.1", 80, true},
                       {"0.0.0.0:10500", "0.0.0.0", 10500, false},
                       {"192.0.2.7:10500", "192.0.2.7", 10500, false},
                       {"[::]:10500", "::", 10500, false}};
  for (const Case& c : good) {
    const HttpListen listen = ParseHttpListen(c.text);
    EXPECT_EQ(listen.host, c.host) << c.text;
    EXPECT_EQ(listen.port, c.port) << c.text;
    EXPECT_EQ(listen.loopback, c.loopback) << c.text;
  }
  for (const char* bad :
       {"", "10500", ":10500", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
        "127.0.0.1:123456", "127.0.0.1:x", "1.2.3:80", "1.2.3.4.5:80", "256.1.1.1:80", "::1:80",
        "[::1]", "[zz::1]:80", "myhost:80", "localhost.example:80", "127.0.0.1:-1"}) {
    EXPECT_THROW(ParseHttpListen(bad), BadHttpListen) << bad;
  }
}

TEST(HttpHostCheckTest, OnLoopbackOnlyThisMachinesNamesWithThePortPass) {
  const HttpListen v4 = ParseHttpListen("127.0.0.1:10500");
  const HttpListen v6 = ParseHttpListen("[::1]:10500");
  const HttpListen other = ParseHttpListen("127.0.0.2:10500");
  const HttpListen web = ParseHttpListen("127.0.0.1:80");
  const HttpListen open = ParseHttpListen("0.0.0.0:10500");
  struct Case {
    const HttpListen& listen;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {{v4, "127.0.0.1:10500", true},
                        {v4, "localhost:10500", true},
                        {v4, "LocalHost:10500", true},
                        {v4, "[::1]:10500", true},
                        {v6, "[::1]:10500", true},
                        {other, "127.0.0.2:10500", true},
                        {web, "localhost", true},
                        {web, "localhost:80", true},
                        {open, "anything.example", true},
                        {v4, "127.0.0.1", false},
                        {v4, "127.0.0.1:10501", false},
                        {v4, "evil.example:10500", false},
                        {v4, "localhost.evil:10500", false},
                        {v4, "", false},
                        {v4, ":10500", false},
                        {v4, "127.0.0.2:10500", false},
                        {v4, "localhost:10500:10500", false},
                        {web, "evil.example", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, c.listen), c.allowed) << c.host;
  }
}

TEST(HttpStatusPageTest, EscapesEveryNameAndPortAndPutsTheWorstFirst) {
  EXPECT_EQ(HtmlEscaped(R"(<a href="x" title='y'>&</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
  std::vector<DisplayRecord> displays(3);
  displays[0].name = "fine";
  displays[0].state = DisplayState::kReporting;
  displays[1].name = "<script>alert(1)</script>";
  displays[1].line = "\"><img src=x onerror=alert(2)>";
  displays[1].state = DisplayState::kConnected;
  displays[2].name = "down";
  displays[2].state = DisplayState::kAbsent;
  const std::string page = StatusPageHtml(displays, true, "1.0<b>", PcClockNow());
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  const auto down = page.find("data-name=\"down\"");
  const auto hostile = page.find("data-name=\"&lt;script&gt;");
  const auto fine = page.find("data-name=\"fine\"");
  ASSERT_NE(fine, std::string::npos);
  EXPECT_LT(down, hostile);
  EXPECT_LT(hostile, fine);
}

}  // namespace
}  // namespace varnel::sync
