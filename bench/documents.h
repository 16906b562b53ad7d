// The documents of the benchmarks: a server's status document of N values (100 per component)
// and the two stylesheets that normalise it into the metric list and the metric data.
#pragma once

#include <string>
#include <vector>

namespace feedprobe_bench {

inline constexpr int kValuesPerComponent = 100;

// <status><component name="c7"><metric name="m0042" type="gauge" value="..."/>...</status>
std::string StatusDocument(int values, unsigned seed);

// The same values as JSON, maps keyed by name as many servers publish them:
// {"server":"bench","components":{"component7":{"metric0042":{"type":"gauge","value":...}}}}
std::string StatusJson(int values, unsigned seed);
// The same values as Prometheus text: a gauge family per component, a sample per value
// labelled metric and type: component7{metric="metric0042",type="gauge"} ...
std::string StatusPrometheusText(int values, unsigned seed);

// The identity paths of the N counters, in document order.
std::vector<std::string> CounterIds(int values);

// MetricListXSL: components become objects, metrics counters with name and class.
extern const std::string kListStylesheet;
// MetricDataXSL: the same with the value as `val`.
extern const std::string kDataStylesheet;

// The list and data stylesheets of the JSON and the Prometheus text documents; they make the
// same PerformanceMonitor documents as the two above.
extern const std::string kJsonListStylesheet;
extern const std::string kJsonDataStylesheet;
extern const std::string kPrometheusListStylesheet;
extern const std::string kPrometheusDataStylesheet;

}  // namespace feedprobe_bench
