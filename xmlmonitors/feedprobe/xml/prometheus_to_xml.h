// Reads the Prometheus text exposition format (version 0.0.4) and the OpenMetrics text format
// into this shape (no namespace):
//
//   <metrics>
//     <family name="node_cpu_seconds_total" type="counter" help="Seconds the CPUs spent ..."
//             unit="">
//       <sample name="node_cpu_seconds_total" value="1234.5" timestamp="1712345678000">
//         <label name="cpu">0</label><label name="mode">idle</label>
//       </sample>
//     </family>
//   </metrics>
//
// `type` as declared by the TYPE line ("untyped" without one), `help` and label values
// unescaped, `unit` from an OpenMetrics UNIT line (empty otherwise), `timestamp` only when the
// sample has one, `value` exactly as received (NaN, +Inf, 1e3). The samples of a histogram or
// summary (_bucket, _sum, _count, _created) and an OpenMetrics counter's _total belong to their
// declared family; a sample without a declared family gets an untyped family of its own name,
// which the samples of that name right after it share. "# EOF" ends the document; exemplars
// are skipped. Lines end in LF (a CR before it is dropped).
#pragma once

#include "platform/xml/dom.h"

namespace feedprobe {

const platform::xml::XmlConverter& PrometheusTextToXml();

}  // namespace feedprobe
