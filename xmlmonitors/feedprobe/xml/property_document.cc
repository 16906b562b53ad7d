/*
 * Loads the host's properties text into a DOM and answers name lookups with an XPath query. Load
 * must succeed before any read, and a failed reload disables reads until the next good one.
 */
#include "feedprobe/xml/property_document.h"

#include "feedprobe/xml/performance_monitor.h"

namespace feedprobe {

using platform::xml::XmlNode;

PropertyDocument::PropertyDocument() {
  if (!document_.Created()) error_ = "The XML document for the properties could not be created.";
}

bool PropertyDocument::Load(const std::string& xml) {
  // Cleared before any check, so a failed reload leaves the object unreadable instead of serving
  // the previous document.
  loaded_ = false;
  if (!document_.Created()) return false;
  if (!document_.LoadXml(xml)) {
    error_ = "Error Loading XML.";
    return false;
  }
  loaded_ = true;
  return true;
}

bool PropertyDocument::GetProperty(const std::string& name, std::string& value) {
  value.clear();
  XmlNode root = document_.DocumentElement();
  if (!loaded_ || !root) {
    error_ = "The properties are not loaded.";
    return false;
  }
  // XPath literals have no escapes: the quotation mark is one the name does not hold.
  if (name.find('\'') != std::string::npos && name.find('"') != std::string::npos) return true;
  // The name is quoted with whichever mark it lacks. With the query's leading //, a prop nested at
  // any depth can match, and only the first in document order does.
  const std::string quote(1, QuoteFor(name));
  std::string query = "//prop[@name=" + quote + name + quote + "]";
  XmlNode prop = root.SelectSingleNode(query);
  if (!prop) return true;
  if (XmlNode text = prop.SelectSingleNode("value")) value = text.Text();
  return true;
}

bool PropertyDocument::GetConnectionProperties(std::string& port, std::string& use_https) {
  // Both reads always run, so both outputs are cleared even when the first read fails.
  bool port_read = GetProperty("port", port);
  bool use_https_read = GetProperty("useHttps", use_https);
  return port_read && use_https_read;
}

bool PropertyDocument::GetAccountProperty(std::string& account) {
  return GetProperty("account", account);
}

}  // namespace feedprobe
