/*
 * Table-driven checks of PrometheusTextToXml, run through XmlDocument::LoadConverted. Convert
 * turns both outcomes into one string, so a case compares either the whole serialized root or the
 * parse error's reason with its place. The first table covers the format's shapes: typed and
 * untyped families, histogram series, escapes, CRLF and OpenMetrics additions. The second covers
 * malformed input, where each expected message gives a 1-based line and column and a 0-based byte
 * offset.
 */
#include "feedprobe/xml/prometheus_to_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace feedprobe {
namespace {

using platform::xml::XmlDocument;

// The root element's markup, or the parse error's reason prefixed with "error: ".
std::string Convert(const std::string& text) {
  // A fresh document per call, so no state from an earlier case can leak into the next.
  XmlDocument document;
  if (!document.LoadConverted(text, PrometheusTextToXml()))
    return "error: " + document.ParseError().reason;
  // Xml() serializes the whole root, so a case fails on any difference in attribute order,
  // escaping or empty-element form.
  return document.DocumentElement().Xml();
}

// One input and its expected markup or "error: " string; the same struct serves both tables.
struct Case {
  const char* text;
  const char* xml;
};

TEST(PrometheusToXml, ReadsTheTextFormat) {
  // The escape case shows the serializer's two renderings of a newline: as &#10; inside the help
  // attribute, but raw inside label text. In the OpenMetrics case, the exemplar after " # " is
  // dropped, requests_created joins the counter family "requests", the info family "build" owns
  // build_info, and the line after "# EOF" is never read. Empty input yields an empty <metrics/>.
  const Case cases[] = {
      {"# HELP node_cpu_seconds_total Seconds the CPUs spent in each mode.\n"
       "# TYPE node_cpu_seconds_total counter\n"
       "node_cpu_seconds_total{cpu=\"0\",mode=\"idle\"} 1234.5 1712345678000\n"
       "node_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 12\n",
       R"(<metrics><family name="node_cpu_seconds_total" type="counter" )"
       R"(help="Seconds the CPUs spent in each mode." unit="">)"
       R"(<sample name="node_cpu_seconds_total" value="1234.5" timestamp="1712345678000">)"
       R"(<label name="cpu">0</label><label name="mode">idle</label></sample>)"
       R"(<sample name="node_cpu_seconds_total" value="12"><label name="cpu">0</label>)"
       R"(<label name="mode">user</label></sample></family></metrics>)"},
      // A histogram's series belong to it; values stay as written.
      {"# TYPE rpc histogram\n"
       "rpc_bucket{le=\"0.5\"} 1e3\nrpc_bucket{le=\"+Inf\"} +Inf\nrpc_sum NaN\nrpc_count -Inf\n",
       R"(<metrics><family name="rpc" type="histogram" help="" unit="">)"
       R"(<sample name="rpc_bucket" value="1e3"><label name="le">0.5</label></sample>)"
       R"(<sample name="rpc_bucket" value="+Inf"><label name="le">+Inf</label></sample>)"
       R"(<sample name="rpc_sum" value="NaN"/><sample name="rpc_count" value="-Inf"/></family>)"
       R"(</metrics>)"},
      // Without a TYPE line: an untyped family per name, shared by that name's samples; a
      // described family without samples stays, empty. Blank lines and comments are skipped.
      {"up 1\n\n# just a comment\nup{job=\"x\"} 0\nother_total 3\n# HELP lonely Nothing here.\n",
       R"(<metrics><family name="up" type="untyped" help="" unit=""><sample name="up" value="1"/>)"
       R"(<sample name="up" value="0"><label name="job">x</label></sample></family>)"
       R"(<family name="other_total" type="untyped" help="" unit="">)"
       R"(<sample name="other_total" value="3"/></family>)"
       R"(<family name="lonely" type="untyped" help="Nothing here." unit=""/></metrics>)"},
      // Escapes in help texts and label values; CRLF line ends; a trailing comma.
      {"# HELP m A \\\\ and a\\nline.\r\nm{path=\"C:\\\\x\",q=\"say \\\"hi\\\"\\n\",} 1\r\n",
       "<metrics><family name=\"m\" type=\"untyped\" help=\"A \\ and a&#10;line.\" unit=\"\">"
       "<sample name=\"m\" value=\"1\"><label name=\"path\">C:\\x</label>"
       "<label name=\"q\">say \"hi\"\n</label></sample></family></metrics>"},
      // OpenMetrics: UNIT, a counter's _total and _created, exemplars, and # EOF.
      {"# TYPE requests counter\n# UNIT requests seconds\n# HELP requests Requests.\n"
       "requests_total 7 # {trace_id=\"abc\"} 1 1.5\nrequests_created 1.6e9\n"
       "# TYPE build info\nbuild_info{version=\"1.2\"} 1\n# EOF\ngarbage after the end\n",
       R"(<metrics><family name="requests" type="counter" help="Requests." unit="seconds">)"
       R"(<sample name="requests_total" value="7"/><sample name="requests_created" value="1.6e9"/>)"
       R"(</family><family name="build" type="info" help="" unit="">)"
       R"(<sample name="build_info" value="1"><label name="version">1.2</label></sample>)"
       R"(</family></metrics>)"},
      {"", "<metrics/>"},
  };
  // Streaming the input on failure shows which case broke, since the table has no names.
  for (const Case& c : cases) EXPECT_EQ(Convert(c.text), c.xml) << c.text;
}

TEST(PrometheusToXml, RefusesWhatDoesNotParseWithItsPlace) {
  const Case cases[] = {
      {"up 1\nup one\n",
       "error: Prometheus text: the value is not a number at line 2, column 4 (offset 8)"},
      {"m{a=\"x} 1\n", "error: Prometheus text: a label value is not closed at line 1, column 6 "
                       "(offset 5)"},
      {"m{a=\"\\t\"} 1\n", "error: Prometheus text: an escape is none of \\\\, \\\" and \\n at "
                           "line 1, column 6 (offset 5)"},
      {"# TYPE m counters\n",
       "error: Prometheus text: the type is none of the format's types at line 1, column 10 "
       "(offset 9)"},
      {"m 1 2 3\n",
       "error: Prometheus text: the line goes on after the time stamp at line 1, column 7 "
       "(offset 6)"},
      {"m{1a=\"x\"} 1\n",
       "error: Prometheus text: a label name is missing or malformed at line 1, column 3 "
       "(offset 2)"},
      {"m{a=\"\xC3\"} 1\n",
       "error: Prometheus text: a text is not UTF-8 at line 1, column 6 (offset 5)"},
      {"# UNIT m \xC3\n",
       "error: Prometheus text: a text is not UTF-8 at line 1, column 10 (offset 9)"},
      {"m 1\n# HELP m late\n",
       "error: Prometheus text: a family is described after its samples at line 2, column 1 "
       "(offset 4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.text), c.xml) << c.text;
}

}  // namespace
}  // namespace feedprobe
