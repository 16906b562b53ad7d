// check HOST: FeedprobeCheckHost, the plug-in's own list and data passes with an analysis of
// what the stylesheets made of the server's documents.
#include <filesystem>
#include <iostream>

#include "catalogue.h"
#include "commands.h"
#include "errors.h"
#include "formats.h"
#include "login.h"
#include "xml_scan.h"

namespace fphost {
namespace {

// <CheckOptions> for the plug-in: the local files, made absolute.
std::string OptionsText(const Arguments& arguments) {
  // std::filesystem::absolute resolves a relative file against the tool's current directory, so
  // the plug-in receives a full path.
  std::string text;
  for (const auto& [option, element] : {std::pair<const char*, const char*>{"--list-file", "ListFile"},
                                        {"--data-file", "DataFile"}}) {
    std::optional<std::string> file = arguments.Value(option);
    if (!file) continue;
    // An option given with an empty value is a usage error, not skipped.
    if (file->empty()) throw UsageError(std::string("the option ") + option + " needs a file");
    std::string path = std::filesystem::absolute(*file).string();
    text += std::string("<") + element + ">" + XmlEscape(path) + "</" + element + ">";
  }
  // With neither option the text stays empty, and RunCheck then passes null to the plug-in.
  return text.empty() ? text : "<CheckOptions>" + text + "</CheckOptions>";
}

// For each document child of the report, prints a header with its pass and source, then the text
// of its child named part ("raw" or "normalised"); a missing child prints an empty line.
void PrintDocuments(const XmlElement& report, const char* part, const char* label) {
  for (const XmlElement& document : report.children) {
    if (document.name != "document") continue;
    const XmlElement* content = document.Child(part);
    std::cout << "--- " << document.Attribute("pass") << " document " << label << " ("
              << document.Attribute("source") << ") ---\n"
              << (content ? content->text : "") << '\n';
  }
}

// Sorts the report's children into rows by element name in one pass, then prints steps,
// components, counters and problems; children with other names are ignored.
void PrintReadable(const XmlElement& report) {
  std::cout << "check of " << report.Attribute("monitorType")
            << (report.Attribute("host").empty() ? "" : " on " + report.Attribute("host"))
            << "\n\n";
  std::vector<std::vector<std::string>> steps;
  std::vector<std::vector<std::string>> components, counters;
  std::vector<std::string> problems;
  for (const XmlElement& item : report.children) {
    std::string error = item.Attribute("error");
    if (item.name == "setup") {
      // A set-up step counts as ok when it carries no error attribute.
      steps.push_back({"set-up", item.Attribute("server"), item.Attribute("ms"),
                       error.empty() ? "ok" : "failed"});
    } else if (item.name == "document") {
      std::string stylesheet = item.Attribute("stylesheet");
      // A document step's result comes from its loaded attribute, not from its error attribute.
      steps.push_back({item.Attribute("pass"),
                       item.Attribute("from") + " " + item.Attribute("source") +
                           (stylesheet.empty() ? "" : ", stylesheet " + stylesheet),
                       item.Attribute("ms"), item.Attribute("loaded") == "1" ? "ok" : "failed"});
    } else if (item.name == "component") {
      // A component's path is derived from its id the way list derives counter paths, with the
      // path attribute as the fallback.
      components.push_back({Shown(DisplayPath(item.Attribute("id"), item.Attribute("path"))),
                            item.Attribute("counters")});
    } else if (item.name == "counter") {
      // With neither nearestId nor nearestPath, DisplayPath("", "") gives an empty text and the
      // note stays empty.
      std::string nearest = DisplayPath(item.Attribute("nearestId"), item.Attribute("nearestPath"));
      counters.push_back({Shown(DisplayPath(item.Attribute("id"), item.Attribute("path"))),
                          item.Attribute("state"),
                          item.Attribute("value"),
                          nearest.empty() ? "" : "nearest in the data: " + Shown(nearest)});
    } else if (item.name == "problem") {
      std::string pass = item.Attribute("pass");
      problems.push_back(item.Attribute("kind") + (pass.empty() ? "" : " (" + pass + ")") + ": " +
                         item.text);
    }
  }
  PrintTable(std::cout, {"STEP", "SOURCE", "MS", "RESULT"}, steps);
  std::cout << '\n' << components.size() << " components in the list\n";
  if (!components.empty()) PrintTable(std::cout, {"COMPONENT", "COUNTERS"}, components);
  std::cout << '\n' << counters.size() << " counters in the list\n";
  if (!counters.empty()) PrintTable(std::cout, {"COUNTER", "STATE", "VALUE", "NOTE"}, counters);
  std::cout << '\n';
  if (problems.empty()) {
    std::cout << "no problems found\n";
    return;
  }
  // One problem prints "1 problem:", three print "3 problems:".
  std::cout << problems.size() << (problems.size() == 1 ? " problem:\n" : " problems:\n");
  for (const std::string& problem : problems) std::cout << "  " << problem << '\n';
}

}  // namespace

// Parses the options, runs the plug-in's check_host once, parses its XML report and prints either
// the documents or the readable analysis; the exit status reflects whether problems were found.
int RunCheck(const Context& context, const std::vector<std::string>& args) {
  static const std::string kHelp = std::string(
      "usage: feedprobe-host [-m TYPE] check HOST [--raw] [--normalised]\n"
      "                      [--list-file FILE] [--data-file FILE] [options]\n"
      "\n"
      "The way to develop a monitor type's stylesheets: runs the plug-in's list pass and data\n"
      "pass for HOST (its transport, its configured stylesheets, its value rules) and reports\n"
      "what they made of the server's documents: the components and counters of the list, the\n"
      "value of each counter in the data, and what is wrong: counters the data does not select\n"
      "(with the data's nearest path), empty values and values that are no number, duplicate\n"
      "identity paths, elements other than object and counter, namespaces, failed steps. Each\n"
      "step's time is shown. Exit status 0 when nothing is wrong, 1 when something is.\n"
      "\n"
      "options:\n"
      "  --raw              print the list and data documents as the server sent them\n"
      "  --normalised       print them as the stylesheets made them\n"
      "  --list-file FILE   read the metric list from FILE instead of the server\n"
      "  --data-file FILE   read the metric data from FILE instead of the server\n"
      "                     (a type with DebugMode=1 reads its DebugListFile and DebugDataFile;\n"
      "                     with both documents from files, HOST may be left out)\n") +
      kLoginOptionsHelp + kLoginStringOptionHelp;
  if (HelpRequested(args, kHelp.c_str())) return 0;
  std::vector<OptionSpec> specs = LoginOptionSpecs();
  specs.push_back({"--raw", false});
  specs.push_back({"--normalised", false});
  specs.push_back({"--list-file", true});
  specs.push_back({"--data-file", true});
  Arguments arguments(args, specs);
  // Zero HOST arguments give an empty host, which the help allows when both documents come from
  // files; the code itself does not check this.
  if (arguments.positional().size() > 1) throw UsageError("check takes one HOST");
  std::string host = arguments.positional().empty() ? "" : arguments.positional()[0];
  std::string options = OptionsText(arguments);
  Login login = Login::FromArguments(arguments);

  Session session(context);
  const Plugin& plugin = session.plugin();
  // A library that does not export the check entry point cannot run this command at all.
  if (plugin.check_host == nullptr) {
    throw HostError(plugin.type().library + " has no check (it does not export FeedprobeCheckHost)");
  }
  // The login is encoded for the plug-in; an empty encoding is passed as null.
  std::string encoded = EncodedLogin(plugin, login, host);
  PluginText report(plugin);
  FailureText failure;
  int32_t result = plugin.check_host(host.c_str(), encoded.empty() ? nullptr : encoded.c_str(),
                                     options.empty() ? nullptr : options.c_str(), report.out(),
                                     failure.text, failure.capacity());
  // Both codes mean the check ran; FEEDPROBE_CHECK_FOUND_PROBLEMS becomes exit status 1 below, and
  // any other code throws with the plug-in's failure text.
  if (result != FEEDPROBE_OK && result != FEEDPROBE_CHECK_FOUND_PROBLEMS) {
    throw HostError("the check did not run: " + failure.str());
  }
  XmlElement parsed = ParseXml(report.str());
  // --raw and --normalised may be combined and print in this order; the readable report appears
  // only when neither is given.
  if (arguments.Has("--raw")) PrintDocuments(parsed, "raw", "as received");
  if (arguments.Has("--normalised")) PrintDocuments(parsed, "normalised", "after the stylesheet");
  if (!arguments.Has("--raw") && !arguments.Has("--normalised")) PrintReadable(parsed);
  return result == FEEDPROBE_OK ? 0 : 1;
}

}  // namespace fphost
