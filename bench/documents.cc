/*
 * Builds the benchmarks' synthetic status documents as XML, JSON and Prometheus text, the identity
 * paths of their counters, and the stylesheets that normalise each format into the same
 * PerformanceMonitor shape. The three document builders and CounterIds walk the same index
 * sequence: value i belongs to component i / kValuesPerComponent and metric i %
 * kValuesPerComponent. Each builder draws its value texts from a fresh Values generator with the
 * given seed, so one seed yields the same numbers in every format, and the ids line up with the
 * values.
 */
#include "documents.h"

#include <cstdio>

namespace feedprobe_bench {

namespace {

// A metric's type cycles through these four by its index: metric 5 gets "counter", metric 42
// "rate".
const char* const kTypes[] = {"gauge", "counter", "rate", "ratio"};

std::string ComponentName(int index) { return "component" + std::to_string(index); }

std::string MetricName(int index) {
  char name[32];
  // Zero-padded to four digits: 42 gives "metric0042". Metric indices here stay below 100.
  std::snprintf(name, sizeof name, "metric%04d", index);
  return name;
}

// The value texts of the documents, the same sequence for one seed.
class Values {
 public:
  // Seed 0 starts at state 1. The arithmetic wraps as unsigned arithmetic does.
  explicit Values(unsigned seed) : state_(seed * 2654435761u + 1) {}
  std::string Next() {
    state_ = state_ * 1103515245u + 12345u;
    char value[32];
    // The integer part below 100000 comes from the bits from 8 upward, the two-digit fraction from
    // the bits from 4. State 0x12345 gives 291 and 4660 % 100 = 60, so "291.60".
    std::snprintf(value, sizeof value, "%u.%02u", (state_ >> 8) % 100000, (state_ >> 4) % 100);
    return value;
  }

 private:
  unsigned state_;
};

}  // namespace

std::string StatusDocument(int values, unsigned seed) {
  std::string text = "<?xml version=\"1.0\"?>\n<status server=\"bench\">\n";
  Values generator(seed);
  for (int i = 0; i < values; ++i) {
    // For example, i = 250 falls in component 2 as metric 50.
    int component = i / kValuesPerComponent;
    int metric = i % kValuesPerComponent;
    if (metric == 0) text += " <component name=\"" + ComponentName(component) + "\">\n";
    std::string value = generator.Next();
    text += "  <metric name=\"" + MetricName(metric) + "\" type=\"" + kTypes[metric % 4] +
            "\" value=\"" + value + "\"/>\n";
    // A component also closes at the last value, so a partial last component is still well formed.
    // values = 0 gives an empty status element.
    if (metric == kValuesPerComponent - 1 || i == values - 1) text += " </component>\n";
  }
  return text + "</status>\n";
}

std::string StatusJson(int values, unsigned seed) {
  std::string text = "{\"server\":\"bench\",\"components\":{";
  Values generator(seed);
  for (int i = 0; i < values; ++i) {
    int component = i / kValuesPerComponent;
    int metric = i % kValuesPerComponent;
    if (metric == 0) {
      // Commas go between components here and between a component's metrics below, never before
      // the first.
      if (component > 0) text += ",";
      text += "\n \"" + ComponentName(component) + "\":{";
    } else {
      text += ",";
    }
    text += "\n  \"" + MetricName(metric) + "\":{\"type\":\"" + kTypes[metric % 4] +
            "\",\"value\":" + generator.Next() + "}";
    // The closing "}}" after the loop ends "components" and the root. values = 0 gives
    // {"server":"bench","components":{}}.
    if (metric == kValuesPerComponent - 1 || i == values - 1) text += "}";
  }
  return text + "}}\n";
}

std::string StatusPrometheusText(int values, unsigned seed) {
  std::string text;
  Values generator(seed);
  for (int i = 0; i < values; ++i) {
    int metric = i % kValuesPerComponent;
    std::string family = ComponentName(i / kValuesPerComponent);
    if (metric == 0) {
      // HELP and TYPE appear once per family, before its first sample.
      text += "# HELP " + family + " The values of " + family + ".\n# TYPE " + family +
              " gauge\n";
    }
    text += family + "{metric=\"" + MetricName(metric) + "\",type=\"" + kTypes[metric % 4] +
            "\"} " + generator.Next() + "\n";
  }
  return text;
}

std::vector<std::string> CounterIds(int values) {
  std::vector<std::string> ids;
  ids.reserve(values);
  for (int i = 0; i < values; ++i) {
    int metric = i % kValuesPerComponent;
    // The object name and the counter's name and class match what the list stylesheets emit for
    // the same value.
    ids.push_back("/PerformanceMonitor/object[(@name=\"" +
                  ComponentName(i / kValuesPerComponent) + "\")]/counter[(@name=\"" +
                  MetricName(metric) + "\") and (@class=\"" + kTypes[metric % 4] + "\")]");
  }
  return ids;
}

namespace {

// A stylesheet of the benchmarks' shape: one object per component, one counter per metric.
std::string Stylesheet(const char* declarations, const char* root, const char* components,
                       const char* component_name, const char* metrics, const char* counter) {
  // The pieces are spliced in as raw text. The braced ones become attribute value templates,
  // evaluated per node.
  return std::string(R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform")") +
         declarations + R"(>
  <xsl:output method="xml"/>
  <xsl:template match=")" + root + R"(">
    <PerformanceMonitor>
      <xsl:for-each select=")" + components + R"(">
        <object name=")" + component_name + R"(">
          <xsl:for-each select=")" + metrics + R"(">
            )" + counter + R"(
          </xsl:for-each>
        </object>
      </xsl:for-each>
    </PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>
)";
}

// Binds fn to the XPath functions namespace used by the XML form of JSON maps.
// exclude-result-prefixes keeps it out of the output.
const char kJsonNamespace[] =
    R"( xmlns:fn="http://www.w3.org/2005/xpath-functions" exclude-result-prefixes="fn")";

}  // namespace

const std::string kListStylesheet = Stylesheet(
    "", "/status", "component", "{@name}", "metric", R"(<counter name="{@name}" class="{@type}"/>)");
const std::string kDataStylesheet =
    Stylesheet("", "/status", "component", "{@name}", "metric",
               R"(<counter name="{@name}" class="{@type}" val="{@value}"/>)");
// Map keys give the object and counter names. The type comes from the metric map's fn:string
// child, and the value from its fn:number child.
const std::string kJsonListStylesheet =
    Stylesheet(kJsonNamespace, "/fn:map", "fn:map[@key='components']/fn:map", "{@key}", "fn:map",
               R"(<counter name="{@key}" class="{fn:string}"/>)");
const std::string kJsonDataStylesheet =
    Stylesheet(kJsonNamespace, "/fn:map", "fn:map[@key='components']/fn:map", "{@key}", "fn:map",
               R"(<counter name="{@key}" class="{fn:string}" val="{fn:number}"/>)");
// label[1] and label[2] are the metric and type labels, in the order the text writes them.
const std::string kPrometheusListStylesheet =
    Stylesheet("", "/metrics", "family", "{@name}", "sample",
               R"(<counter name="{label[1]}" class="{label[2]}"/>)");
const std::string kPrometheusDataStylesheet =
    Stylesheet("", "/metrics", "family", "{@name}", "sample",
               R"(<counter name="{label[1]}" class="{label[2]}" val="{@value}"/>)");

}  // namespace feedprobe_bench
