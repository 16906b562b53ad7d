#include "documents.h"

#include <cstdio>

namespace feedprobe_bench {

namespace {

const char* const kTypes[] = {"gauge", "counter", "rate", "ratio"};

std::string ComponentName(int index) { return "component" + std::to_string(index); }

std::string MetricName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "metric%04d", index);
  return name;
}

// The value texts of the documents, the same sequence for one seed.
class Values {
 public:
  explicit Values(unsigned seed) : state_(seed * 2654435761u + 1) {}
  std::string Next() {
    state_ = state_ * 1103515245u + 12345u;
    char value[32];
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
    int component = i / kValuesPerComponent;
    int metric = i % kValuesPerComponent;
    if (metric == 0) text += " <component name=\"" + ComponentName(component) + "\">\n";
    std::string value = generator.Next();
    text += "  <metric name=\"" + MetricName(metric) + "\" type=\"" + kTypes[metric % 4] +
            "\" value=\"" + value + "\"/>\n";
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
      if (component > 0) text += ",";
      text += "\n \"" + ComponentName(component) + "\":{";
    } else {
      text += ",";
    }
    text += "\n  \"" + MetricName(metric) + "\":{\"type\":\"" + kTypes[metric % 4] +
            "\",\"value\":" + generator.Next() + "}";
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
    ids.push_back("/PerformanceMonitor/object[(@name=\"" +
                  ComponentName(i / kValuesPerComponent) + "\")]/counter[(@name=\"" +
                  MetricName(metric) + "\") and (@class=\"" + kTypes[metric % 4] + "\")]");
  }
  return ids;
}

const char kListStylesheet[] = R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml"/>
  <xsl:template match="/status">
    <PerformanceMonitor>
      <xsl:for-each select="component">
        <object name="{@name}">
          <xsl:for-each select="metric">
            <counter name="{@name}" class="{@type}"/>
          </xsl:for-each>
        </object>
      </xsl:for-each>
    </PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>
)";

const char kDataStylesheet[] = R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml"/>
  <xsl:template match="/status">
    <PerformanceMonitor>
      <xsl:for-each select="component">
        <object name="{@name}">
          <xsl:for-each select="metric">
            <counter name="{@name}" class="{@type}" val="{@value}"/>
          </xsl:for-each>
        </object>
      </xsl:for-each>
    </PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>
)";

namespace {

const char kJsonStylesheetStart[] = R"xsl(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:fn="http://www.w3.org/2005/xpath-functions" exclude-result-prefixes="fn">
  <xsl:output method="xml"/>
  <xsl:template match="/fn:map">
    <PerformanceMonitor>
      <xsl:for-each select="fn:map[@key='components']/fn:map">
        <object name="{@key}">
          <xsl:for-each select="fn:map">
            )xsl";

const char kPrometheusStylesheetStart[] = R"xsl(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml"/>
  <xsl:template match="/metrics">
    <PerformanceMonitor>
      <xsl:for-each select="family">
        <object name="{@name}">
          <xsl:for-each select="sample">
            )xsl";

const char kStylesheetEnd[] = R"xsl(
          </xsl:for-each>
        </object>
      </xsl:for-each>
    </PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>
)xsl";

}  // namespace

const std::string kJsonListStylesheet =
    std::string(kJsonStylesheetStart) + R"(<counter name="{@key}" class="{fn:string}"/>)" +
    kStylesheetEnd;
const std::string kJsonDataStylesheet =
    std::string(kJsonStylesheetStart) +
    R"(<counter name="{@key}" class="{fn:string}" val="{fn:number}"/>)" + kStylesheetEnd;
const std::string kPrometheusListStylesheet =
    std::string(kPrometheusStylesheetStart) +
    R"(<counter name="{label[1]}" class="{label[2]}"/>)" + kStylesheetEnd;
const std::string kPrometheusDataStylesheet =
    std::string(kPrometheusStylesheetStart) +
    R"(<counter name="{label[1]}" class="{label[2]}" val="{@value}"/>)" + kStylesheetEnd;

}  // namespace feedprobe_bench
