/*
 * Shows a modal browse dialog over one host monitor's metric list: a tree of components, a
 * checkbox list of the selected component's counters, and a description box. RunBrowseDialog hands
 * BrowseParameter to the procedure as the dialog parameter. On init the procedure publishes the
 * dialog in the plugin state, loads the list if needed, and fills the tree. Each tree item owns a
 * heap ComponentItem, and each list row owns a heap path string; both are freed on the
 * item-deleted notifications. Every read of the document or the tick map goes through
 * monitor.WithList, and ticks reach the map only through StoreCounterChecks or SelectSubtree.
 */
#include "feedprobe/selection/browse_dialog.h"

#include <mutex>

#include "feedprobe/collection/host_monitor.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/resources/dialogs.h"
#include "feedprobe/resources/string_table.h"
#include "feedprobe/xml/performance_monitor.h"
#include "xmlmonitorshared/cstring.h"
#include "xmlmonitorshared/format_string.h"
#include "xmlmonitorshared/replace_all.h"

namespace feedprobe {

namespace ui = platform::ui;
using platform::xml::XmlNode;

namespace {

// Replaces every "$quot;" with a double quote, so a stored name a$quot;b is shown as a"b.
std::string Unquoted(const std::string& text) { return ReplacedCopy(text.c_str(), "$quot;", "\""); }

// The dialog's state while it is open.
struct BrowseState {
  // Set from the init message's parameter, so it is null until kInit and must not be used before
  // it.
  BrowseParameter* parameter = nullptr;
  // The window rect taken right after setup; OnSizing never lets the window shrink below it.
  ui::PixelRect minimum;
  // The size the controls were last laid out for; resize deltas are measured from it.
  ui::PixelRect current;
};

// Dereferences both the parameter and its monitor, so it is only valid after kInit with a non-null
// monitor.
HostMonitor& Monitor(const BrowseState& state) { return *state.parameter->monitor; }

// Returns empty when the path selects no element; otherwise builds the text from the loaded
// description data, with the element's name passed for the no-description case.
std::string ElementDescription(const XmlNode& root, const std::string& path) {
  PluginState& plugin = State();
  XmlNode element = SelectNodeByPath(path, root);
  if (!element) return {};
  return GetDescription(element, plugin.Loaded()->description,
                        plugin.show_name_when_no_description, element.Name());
}

// Fills the dialog from the monitor's list, running a list pass first when nothing usable is
// cached, and stores in the parameter whether a list was shown.
void SetUpContent(ui::Dialog& dialog, BrowseState& state) {
  HostMonitor& monitor = Monitor(state);
  ui::TreeView& tree = *dialog.Tree(kBrowseTree);
  ui::ListView& list = *dialog.List(kBrowseList);
  dialog.SetControlText(kBrowseHostGroup, StringPrintf("%s: %s", LoadResourceString(kStrHost),
                                                       monitor.host_name().c_str()));
  // A single column as wide as the list's client area, because the list only shows counter names.
  list.InsertColumn(list.ClientWidth());
  list.SetExtendedStyle(ui::kListExCheckBoxes | ui::kListExFullRowSelect);

  // A cached list is reused unless the plugin asks for a refresh.
  bool loaded = !State().refresh_metric_list && monitor.list_loaded();
  std::string failure;
  if (!loaded) {
    // While ListPass blocks, the placeholder item and disabled controls are painted first by
    // Update.
    tree.InsertItem(ui::kNoTreeItem, LoadResourceString(kStrLoadingPerformanceData), 0, nullptr);
    list.Enable(false);
    tree.Enable(false);
    dialog.Update();
    // On failure ListPass fills failure, which then goes to the description box and to the caller.
    loaded = monitor.ListPass(&failure);
    if (loaded) {
      list.Enable(true);
      tree.Enable(true);
    }
  }
  // Clears the placeholder, along with anything left from an earlier fill, before the real root
  // goes in.
  list.DeleteAllItems();
  tree.DeleteAllItems();
  std::string root_text;
  if (loaded) {
    root_text = LoadResourceString(kStrPerformanceDataRoot);
    dialog.SetControlText(kBrowseDescriptionGroup, LoadResourceString(kStrDescriptionCaption));
  } else {
    root_text = LoadResourceString(kStrPerformanceDataNotLoaded);
    ShowLoadFailure(dialog, failure);
    state.parameter->load_failure = failure;
  }
  // The root item carries no ComponentItem, so counters sitting directly under it get no list and
  // selecting it shows an empty list.
  ui::TreeItem root = tree.InsertItem(ui::kNoTreeItem, root_text, 0, nullptr, ui::InsertPosition::kFirst);
  if (loaded) {
    // The tree is only expanded when filling reports success.
    monitor.WithList([&](const XmlNode& list_root, std::map<std::string, bool>&) {
      loaded = FillComponentTree(list_root, tree);
    });
    if (loaded) tree.Expand(root, true);
  }
  std::string recursive = ConfigString("EnableRecursiveSelection", "FALSE", 512);
  // The recursive-selection button stays hidden unless the setting reads "true" in any case; the
  // default "FALSE" keeps it hidden.
  if (EqualsIgnoringCase(recursive, "true")) {
    if (ui::Control* button = dialog.FindControl(kBrowseSelectRecursively)) button->Show(true);
  }
  // OK and Cancel overwrite this later; until then it tells whether a list was loaded.
  state.parameter->result = loaded;
}

// Frees an item's ComponentItem when the tree deletes it. On a selection change, the old
// component's rows are stored before the list is refilled, because FillCounterList clears the list
// and would otherwise discard the ticks.
void OnTreeNotify(ui::Dialog& dialog, BrowseState& state, const ui::Message& message) {
  HostMonitor& monitor = Monitor(state);
  if (message.notify == ui::NotifyCode::kTreeItemDeleted) {
    delete static_cast<ComponentItem*>(message.tree.old_data);
    return;
  }
  if (message.notify != ui::NotifyCode::kTreeSelectionChanged) return;
  ui::ListView& list = *dialog.List(kBrowseList);
  monitor.WithList([&](const XmlNode& root, std::map<std::string, bool>& selection) {
    StoreCounterChecks(static_cast<ComponentItem*>(message.tree.old_data), list, selection);
    // The root and a cleared selection carry null data, which gives an empty list and an empty
    // description.
    auto* component = static_cast<ComponentItem*>(message.tree.new_data);
    FillCounterList(list, component, root, selection);
    dialog.SetControlText(kBrowseDescription,
                          component ? ElementDescription(root, component->identity_path) : "");
  });
}

// Frees the path string each row owns when the row is deleted. On any row change, it shows the
// description of the first selected row; rows without a path are ignored.
void OnListNotify(ui::Dialog& dialog, BrowseState& state, const ui::Message& message) {
  if (message.notify == ui::NotifyCode::kListItemDeleted) {
    delete static_cast<std::string*>(message.list.data);
    return;
  }
  if (message.notify != ui::NotifyCode::kListItemChanged) return;
  ui::ListView& list = *dialog.List(kBrowseList);
  int selected = list.NextSelected();
  if (selected < 0) return;
  auto* path = static_cast<std::string*>(list.ItemData(selected));
  if (path == nullptr) return;
  HostMonitor& monitor = Monitor(state);
  monitor.WithList([&](const XmlNode& root, std::map<std::string, bool>&) {
    dialog.SetControlText(kBrowseDescription, ElementDescription(root, *path));
  });
}

// Keeps the created size as the minimum and lays the controls out for the proposed size.
void OnSizing(ui::Dialog& dialog, BrowseState& state, ui::PixelRect& proposed) {
  // Clamps the proposed rect to the minimum size from both sides.
  if (proposed.height() <= state.minimum.height())
    proposed.bottom = proposed.top + state.minimum.height();
  if (proposed.width() <= state.minimum.width())
    proposed.right = proposed.left + state.minimum.width();
  // Example: if the window was laid out 400 wide and 450 is proposed, dw is 50.
  int dw = proposed.width() - state.current.width();
  int dh = proposed.height() - state.current.height();
  auto rect = [&](int id) { return dialog.FindControl(id)->rect(); };
  auto move = [&](int id, const ui::PixelRect& r) { dialog.FindControl(id)->Move(r); };

  // The host group grows by both deltas. The buttons keep their offset from the bottom-right
  // corner, and the description box moves down and widens.
  ui::PixelRect group = rect(kBrowseHostGroup);
  group.right += dw;
  group.bottom += dh;
  move(kBrowseHostGroup, group);
  for (int id : {kBrowseOk, kBrowseCancel, kBrowseHelp}) {
    ui::PixelRect r = rect(id);
    move(id, {r.left + dw, r.top + dh, r.right + dw, r.bottom + dh});
  }
  for (int id : {kBrowseDescriptionGroup, kBrowseDescription}) {
    ui::PixelRect r = rect(id);
    move(id, {r.left, r.top + dh, r.right + dw, r.bottom + dh});
  }
  // The tree and list split the grown group into two equal columns, using the tree's inset as the
  // gap. With a group 600 wide and a gap of 10, each column is (600 - 30) / 2 = 285, and the list
  // starts at group.left + 20 + 285.
  ui::PixelRect tree = rect(kBrowseTree);
  int gap = tree.left - group.left;
  int column = (group.width() - 3 * gap) / 2;
  move(kBrowseTree, {tree.left, tree.top, tree.left + column, tree.bottom + dh});
  ui::PixelRect list = rect(kBrowseList);
  int list_left = group.left + 2 * gap + column;
  move(kBrowseList, {list_left, list.top, list_left + column, list.bottom + dh});
  ui::PixelRect label = rect(kBrowseListLabel);
  // The label follows the list's left edge and keeps its width and height.
  move(kBrowseListLabel, {list_left, label.top, list_left + label.width(), label.bottom});
  // Stored so the next resize measures its deltas from this layout.
  state.current = proposed;
}

// Returns true for the messages it handles; anything else falls through to false.
bool BrowseProcedure(BrowseState& state, ui::Dialog& dialog, ui::Message& message) {
  switch (message.kind) {
    case ui::MessageKind::kInit:
      // Turns the pointer that RunBrowseDialog passed as an integer back into the parameter.
      state.parameter = reinterpret_cast<BrowseParameter*>(message.parameter);
      dialog.SetCaption(StringPrintf("%s %s", DialogTitle().c_str(),
                                     LoadResourceString(kStrConfiguration)));
      dialog.Update();
      {
        PluginState& plugin = State();
        // The pointer is published and, on destroy, cleared under the same mutex, so anyone taking
        // that mutex sees either the live dialog or null.
        std::lock_guard<std::mutex> lock(plugin.selection_window_mutex);
        plugin.selection_window = &dialog;
      }
      SetUpContent(dialog, state);
      // Taken after SetUpContent, so the created size becomes both the minimum and the base for
      // the first resize delta.
      state.minimum = state.current = dialog.WindowRect();
      return true;
    case ui::MessageKind::kNotify:
      if (message.control_id == kBrowseTree) OnTreeNotify(dialog, state, message);
      if (message.control_id == kBrowseList) OnListNotify(dialog, state, message);
      return true;
    case ui::MessageKind::kHelp:
      RequestHelp(dialog.parent(), 0);
      return true;
    case ui::MessageKind::kSizing:
      if (message.proposed) OnSizing(dialog, state, *message.proposed);
      return true;
    case ui::MessageKind::kCommand: {
      if (message.code != ui::kButtonClicked) return false;
      HostMonitor& monitor = Monitor(state);
      ui::TreeView& tree = *dialog.Tree(kBrowseTree);
      ui::ListView& list = *dialog.List(kBrowseList);
      switch (message.control_id) {
        case kBrowseOk:
          // Stores the ticks of the component currently shown; without this, changes made since
          // the last tree selection change would never reach the map.
          if (tree.Selection() != ui::kNoTreeItem) {
            monitor.WithList([&](const XmlNode&, std::map<std::string, bool>& selection) {
              StoreCounterChecks(static_cast<ComponentItem*>(tree.ItemData(tree.Selection())),
                                 list, selection);
            });
          }
          // OK always reports true and ends the dialog with 1; RunBrowseDialog returns that code.
          state.parameter->result = true;
          dialog.EndDialog(1);
          return true;
        case kBrowseCancel:
          // Cancel reports false and ends with 0. Ticks that were already stored on earlier
          // selection changes stay in the map.
          state.parameter->result = false;
          dialog.EndDialog(0);
          return true;
        case kBrowseHelp:
          RequestHelp(dialog.parent(), 0);
          return true;
        case kBrowseSelectRecursively:
          monitor.WithList([&](const XmlNode& root, std::map<std::string, bool>& selection) {
            // The count from before the change lets the message report only new entries. Example:
            // 3 entries before and 8 after gives "Ticked 5 more counters (8 in all)".
            const std::size_t before = selection.size();
            // Without a valid selected item nothing changes, and the list and description stay as
            // they were.
            if (!SelectSubtree(tree, selection, tree.Selection())) return;
            FillCounterList(list, static_cast<ComponentItem*>(tree.ItemData(tree.Selection())),
                            root, selection);
            // The list shows only the selected component's counters (none for the root):
            // say what was ticked below it, the numbers first where the box is one row.
            dialog.SetControlText(
                kBrowseDescription,
                StringPrintf("Ticked %zu more counters (%zu in all) in %s and the components "
                             "below it.",
                             selection.size() - before, selection.size(),
                             tree.ItemText(tree.Selection()).c_str()));
          });
          return true;
      }
      // Any other button is left unhandled.
      return false;
    }
    case ui::MessageKind::kDestroy: {
      PluginState& plugin = State();
      std::lock_guard<std::mutex> lock(plugin.selection_window_mutex);
      plugin.selection_window = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

// Replaces the description caption and text, so the box shows the failure instead of a
// description.
void ShowLoadFailure(ui::Dialog& dialog, const std::string& failure) {
  dialog.SetControlText(kBrowseDescriptionGroup, LoadResourceString(kStrErrorDetails));
  dialog.SetControlText(kBrowseDescription, failure);
}

// Walks every descendant element in document order. Components become tree items under their
// parent's item; a parent not seen yet falls back to the first root. Counters are appended to the
// parent item's counter_paths and never appear in the tree. Returns true in every case, including
// a null list root.
bool FillComponentTree(const XmlNode& list_root, ui::TreeView& tree) {
  std::map<std::string, ui::TreeItem> items;
  ui::TreeItem root_item = tree.FirstRoot();
  if (!list_root) return true;
  for (const XmlNode& element : list_root.GetElementsByTagName("*")) {
    bool component = IsObjectElement(element);
    bool counter = !component && IsCounterElement(element);
    if (!component && !counter) continue;
    // Removes the attribute from the monitor's own document, not from a copy.
    if (counter) RemoveAttribute(element, "val");
    NodePaths paths = GetNodePaths(element);
    auto parent = items.find(paths.parent);
    ui::TreeItem parent_item = parent != items.end() ? parent->second : root_item;
    if (counter) {
      // A counter outside any component has no list to go to.
      if (auto* data = static_cast<ComponentItem*>(tree.ItemData(parent_item)))
        data->counter_paths.push_back(paths.identity);
      continue;
    }
    // Example: class Disk with name C gives the label Disk "C"; without a name, just the class.
    std::string label = GetAttributeValue(element, "class").value_or("");
    std::string name = GetAttributeValue(element, "name").value_or("");
    if (!name.empty()) label += " \"" + Unquoted(name) + "\"";
    // The tree item owns this from here and frees it on its deletion notification. If insertion
    // fails, it is deleted at once.
    auto* data = new ComponentItem{paths.identity, {}};
    ui::TreeItem item = tree.InsertItem(parent_item, label, 0, data);
    if (item == ui::kNoTreeItem) {
      delete data;
      continue;
    }
    // A duplicate identity path replaces the earlier entry, so later children attach to the later
    // item.
    items[paths.identity] = item;
  }
  return true;
}

// Rebuilds the list for one component: one row per counter path, in document order, each owning a
// heap copy of its path. A row is ticked only when its path is in the map with true; a null
// component leaves the list empty.
void FillCounterList(ui::ListView& list, const ComponentItem* component, const XmlNode& list_root,
                     const std::map<std::string, bool>& selection) {
  list.DeleteAllItems();
  if (component == nullptr) return;
  for (const std::string& path : component->counter_paths) {
    std::string label = Unquoted(GetItemDisplayName(list_root, path));
    int index = list.InsertItem(label, new std::string(path));
    auto found = selection.find(path);
    bool ticked = found != selection.end() && found->second;
    list.SetItemState(index, ticked ? ui::kStateTicked : ui::kStateUnticked, ui::kStateImageMask);
  }
}

// Writes the list back into the map: ticked rows set true and every other row erases its path, so
// the map holds only ticked counters. A null component leaves the map untouched, and rows without
// data are skipped.
void StoreCounterChecks(const ComponentItem* component, const ui::ListView& list,
                        std::map<std::string, bool>& selection) {
  if (component == nullptr) return;
  for (int i = 0; i < list.ItemCount(); ++i) {
    auto* path = static_cast<std::string*>(list.ItemData(i));
    if (path == nullptr) continue;
    if (list.ItemState(i, ui::kStateImageMask) == ui::kStateTicked) selection[*path] = true;
    else selection.erase(*path);
  }
}

// Depth-first, puts every counter of the item and all its descendants into the map as true.
// Returns false only for a missing or stale item; the children's results are ignored.
bool SelectSubtree(const ui::TreeView& tree, std::map<std::string, bool>& selection,
                   ui::TreeItem item) {
  if (item == ui::kNoTreeItem || !tree.Exists(item)) return false;
  if (auto* component = static_cast<ComponentItem*>(tree.ItemData(item)))
    for (const std::string& path : component->counter_paths) selection[path] = true;
  for (ui::TreeItem child = tree.FirstChild(item); child != ui::kNoTreeItem;
       child = tree.NextSibling(child))
    SelectSubtree(tree, selection, child);
  return true;
}

// The context picks the topic: 0 for the browse dialog, 1 for the login dialog.
void RequestHelp(FeedprobeHostWindow* window, int context) {
  int topic = HelpTopic(MonitorType(), context);
  ui::SendToRootOwner(window, FEEDPROBE_HELP_MESSAGE, static_cast<uintptr_t>(topic), 0);
}

// The state lives on this stack frame for the whole modal run, which is why the procedure can
// capture it by reference. Returns the dialog's end code: 1 for OK, 0 for Cancel.
int RunBrowseDialog(FeedprobeHostWindow* parent, BrowseParameter& parameter) {
  BrowseState state;
  return ui::RunDialog(
      BrowseDialogTemplate(), parent,
      [&state](ui::Dialog& dialog, ui::Message& message) {
        return BrowseProcedure(state, dialog, message);
      },
      reinterpret_cast<intptr_t>(&parameter));
}

}  // namespace feedprobe
