// What a host monitor takes from the plug-in around it: the clock, the monitor configuration,
// the transport and stylesheets of the last start-up, and the settings that set-up shares with
// the dialogs. The plug-in passes its own; tests pass a fake clock and a fake transport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "feedprobe/transport/monitor_transport.h"
#include "feedprobe/xml/document_format.h"
#include "platform/com/interfaces.h"
#include "platform/support/host_services.h"
#include "platform/xml/dom.h"

namespace feedprobe {

// What a start-up loaded. A later start-up publishes a new one and never changes one in place,
// so a pass in flight finishes with the one it took.
struct LoadedConfiguration {
  platform::ComPtr<IMonitorTransport> transport;
  // Root elements of the configured documents; no node when not configured.
  platform::xml::XmlNode description;
  platform::xml::XmlNode metric_list_xsl;
  platform::xml::XmlNode metric_data_xsl;
  platform::xml::XmlNode metric_request_xsl;
  bool debug_mode = false;
  std::string debug_list_url;
  std::string debug_data_url;
  // What the metric list and the metric data are written in (ListFormat, DataFormat).
  DocumentFormat list_format = DocumentFormat::kXml;
  DocumentFormat data_format = DocumentFormat::kXml;
};

// The start entry of the extension library: host name, the host monitor's port (which it may
// change), a 2000-byte text buffer for its failure text; non-zero when a source answers.
using StartPullhubFunction = int32_t (*)(const char* host, int32_t* port, char* text);

class MonitorEnvironment {
 public:
  virtual ~MonitorEnvironment() = default;

  // A 32-bit millisecond tick that wraps; compare by unsigned difference.
  virtual uint32_t Ticks() const = 0;
  virtual platform::TimeOfDayValue TimeOfDay() const = 0;

  // Path of the monitor configuration file and a key of the monitor's section in it.
  virtual std::string ConfigurationPath() const = 0;
  virtual std::string ConfigString(const char* key, const std::string& default_value) const = 0;
  virtual int32_t ConfigInt(const char* key, int32_t default_value) const = 0;

  virtual std::shared_ptr<const LoadedConfiguration> Loaded() const = 0;
  // Milliseconds between the host's requests for values; read at every wake-up.
  virtual uint32_t SamplingRate() const = 0;
  virtual StartPullhubFunction StartPullhub() const = 0;

  // Settings that every set-up writes and the dialogs and login documents read.
  virtual bool MeasureCurrentValue() const = 0;
  virtual void SetMeasureCurrentValue(bool on) = 0;
  virtual std::string DialogTitle() const = 0;
  virtual std::string MonitorTypeString() const = 0;
  virtual void SetDialogSettings(const std::string& title, const std::string& type_string) = 0;
};

}  // namespace feedprobe
