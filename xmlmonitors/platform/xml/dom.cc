/*
 * Implements XmlNode and XmlDocument on libxml2 trees. An XmlNode pairs a raw libxml2 node with
 * the XmlTree it belongs to, made by XmlTree::Wrap, and its edits report themselves through
 * XmlTree::Changed. Nodes taken out of a tree or newly created are kept in the tree's detached set
 * rather than freed; AppendChild and SetAttributeNode take them back out of that set. Every
 * XmlDocument load, whether from text, bytes, a local file, converter events or a transform
 * result, builds a new tree and swaps it in with Replace. A failed load installs an empty tree
 * with an error, discarding the previous document.
 */
#include "platform/xml/dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/imports.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "platform/xml/document_object.h"
#include "platform/xml/libxml/engine_messages.h"
#include "platform/xml/libxml/parse.h"
#include "platform/xml/libxml/serialize.h"
#include "platform/xml/libxml/stylesheet.h"
#include "platform/xml/libxml/tree_walk.h"
#include "platform/xml/libxml/xml_chars.h"
#include "platform/xml/libxml/xml_tree.h"
#include "platform/xml/libxml/xpath.h"

namespace platform::xml {

using detail::XmlTree;

namespace {

// Appends by rewiring links directly. The child must already be unlinked, since its former parent
// and siblings are not updated. No text merging happens, unlike xmlAddChild.
void LinkChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

// QualifiedName(node) == name, without building the name (attribute look-ups are hot).
bool HasQualifiedName(xmlNodePtr node, const std::string& name) {
  // For name "x:item" on a node with prefix "x" and local name "item": the sizes match (6 == 1 + 1
  // + 4), the name starts with "x", has ':' at index 1 and ends with "item". A node without a
  // prefix compares the bare local name.
  std::string_view local = node->name ? reinterpret_cast<const char*>(node->name) : "";
  if (node->ns == nullptr || node->ns->prefix == nullptr) return name == local;
  std::string_view prefix = reinterpret_cast<const char*>(node->ns->prefix);
  return name.size() == prefix.size() + 1 + local.size() && name.starts_with(prefix) &&
         name[prefix.size()] == ':' && name.ends_with(local);
}

xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& name) {
  if (!IsElement(element)) return nullptr;
  for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    // xmlAttr starts with the same fields as xmlNode through ns, so this cast reads the name and
    // ns correctly.
    if (HasQualifiedName(reinterpret_cast<xmlNodePtr>(attribute), name)) return attribute;
  }
  return nullptr;
}

// Walks to the end of the property list, so a new attribute is placed last and document order is
// kept.
void AppendAttribute(xmlNodePtr element, xmlAttrPtr attribute) {
  attribute->parent = element;
  attribute->next = nullptr;
  attribute->prev = nullptr;
  if (element->properties == nullptr) {
    element->properties = attribute;
    return;
  }
  xmlAttrPtr last = element->properties;
  while (last->next != nullptr) last = last->next;
  last->next = attribute;
  attribute->prev = last;
}

// The new attribute takes the old one's exact place in the list. The old one is fully unlinked and
// kept in tree.detached instead of being freed.
void ReplaceAttribute(XmlTree& tree, xmlAttrPtr old_attribute, xmlAttrPtr attribute) {
  xmlNodePtr element = old_attribute->parent;
  attribute->parent = element;
  attribute->prev = old_attribute->prev;
  attribute->next = old_attribute->next;
  if (old_attribute->prev != nullptr) {
    old_attribute->prev->next = attribute;
  } else {
    element->properties = attribute;
  }
  if (old_attribute->next != nullptr) old_attribute->next->prev = attribute;
  old_attribute->parent = nullptr;
  old_attribute->prev = nullptr;
  old_attribute->next = nullptr;
  // An ID attribute is registered in the document's ID table. Dropping it here keeps the table
  // from pointing at an attribute outside the tree.
  if (old_attribute->atype == XML_ATTRIBUTE_ID) xmlRemoveID(tree.doc, old_attribute);
  tree.detached.insert(reinterpret_cast<xmlNodePtr>(old_attribute));
}

// An attribute's value as one literal text child.
void SetAttributeText(XmlTree& tree, xmlAttrPtr attribute, const std::string& value) {
  xmlNodePtr first = attribute->children;
  if (first != nullptr && first->type == XML_TEXT_NODE && first->next == nullptr) {
    xmlNodeSetContent(first, Chars(value));  // literal for a text node
    return;
  }
  while (attribute->children != nullptr) tree.Detach(attribute->children);
  xmlNodePtr text = xmlNewDocText(tree.doc, Chars(value));
  // If the text node cannot be allocated, the attribute is left with no children, which reads as
  // an empty value.
  if (text != nullptr) LinkChild(reinterpret_cast<xmlNodePtr>(attribute), text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// XmlNode

bool XmlEngineAvailable() { return EngineGlobals::Get().ready(); }

// Null handles, entity references, DTD nodes and any other libxml2 type map to kOther. HTML
// documents count as documents.
XmlNodeType XmlNode::Type() const {
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node == nullptr) return XmlNodeType::kOther;
  switch (node->type) {
    case XML_ELEMENT_NODE: return XmlNodeType::kElement;
    case XML_ATTRIBUTE_NODE: return XmlNodeType::kAttribute;
    case XML_TEXT_NODE: return XmlNodeType::kText;
    case XML_CDATA_SECTION_NODE: return XmlNodeType::kCData;
    case XML_COMMENT_NODE: return XmlNodeType::kComment;
    case XML_PI_NODE: return XmlNodeType::kProcessingInstruction;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return XmlNodeType::kDocument;
    default: return XmlNodeType::kOther;
  }
}

// Elements and attributes report their prefixed name, such as "x:item". Text, CDATA, comment and
// document nodes get fixed DOM names. Anything else, such as a processing instruction, reports
// libxml2's name field.
std::string XmlNode::Name() const {
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node == nullptr) return std::string();
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return QualifiedName(node);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return "#document";
    default: return ToString(node->name);
  }
}

std::string XmlNode::Text() const {
  if (node_ == nullptr) return std::string();
  // A null log means errors raised during the call are not collected. For an element, the content
  // is the text of all its descendants joined together.
  EngineCall call(nullptr);
  return Take(xmlNodeGetContent(static_cast<xmlNodePtr>(node_)));
}

std::string XmlNode::Value() const {
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node == nullptr) return std::string();
  switch (node->type) {
    case XML_ATTRIBUTE_NODE: {
      // Mostly one text child, read in place.
      xmlNodePtr first = node->children;
      if (first == nullptr) return std::string();
      // The common case returns the single text child's content without calling into the engine.
      // Several children or entity references fall back to Text, which joins them.
      if (first->next == nullptr && first->type == XML_TEXT_NODE) return ToString(first->content);
      return Text();
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return Text();
    default: return std::string();
  }
}

bool XmlNode::SetValue(const std::string& value) {
  auto* node = static_cast<xmlNodePtr>(node_);
  if (node == nullptr) return false;
  EngineCall call(nullptr);
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
      SetAttributeText(*tree_, reinterpret_cast<xmlAttrPtr>(node), value);
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: xmlNodeSetContent(node, Chars(value)); break;
    default: return false;
  }
  // A text below an attribute is part of the attribute's value.
  xmlNodePtr owner = node->type == XML_ATTRIBUTE_NODE ? node : node->parent;
  tree_->Changed(false, owner != nullptr && owner->type == XML_ATTRIBUTE_NODE ? owner->name
                                                                              : nullptr);
  return true;
}

XmlNode XmlNode::Parent() const {
  auto* node = static_cast<xmlNodePtr>(node_);
  // As in DOM, attributes report no parent even while attached; GetAttributeNode is the way to
  // reach them from their element.
  if (node == nullptr || node->type == XML_ATTRIBUTE_NODE) return XmlNode();
  return XmlTree::Wrap(tree_, node->parent);
}

XmlNode XmlNode::FirstChild() const {
  auto* node = static_cast<xmlNodePtr>(node_);
  // An entity reference's children field points at the entity declaration, not into this tree, so
  // walking into it is refused.
  if (node == nullptr || node->type == XML_ENTITY_REF_NODE) return XmlNode();
  return XmlTree::Wrap(tree_, node->children);
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  // The loop stops after the last sibling, whose next link is null.
  for (XmlNode child = FirstChild(); child;
       child = XmlTree::Wrap(tree_, static_cast<xmlNodePtr>(child.node_)->next)) {
    children.push_back(child);
  }
  return children;
}

XmlNode XmlNode::AppendChild(const XmlNode& child) {
  auto* parent = static_cast<xmlNodePtr>(node_);
  auto* node = static_cast<xmlNodePtr>(child.node_);
  // Only elements and the document node accept children, and only element, text, CDATA, comment
  // and processing-instruction nodes may be appended.
  if (parent == nullptr || node == nullptr || !(IsElement(parent) || IsDocument(parent))) {
    return XmlNode();
  }
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: break;
    default: return XmlNode();
  }
  if (IsDocument(parent)) {
    // The document node takes no text or CDATA, and it holds one root. An element is accepted
    // there only when no root exists yet or it is the root itself.
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) return XmlNode();
    xmlNodePtr root = xmlDocGetRootElement(tree_->doc);
    if (IsElement(node) && root != nullptr && root != node) return XmlNode();
  }
  EngineCall call(nullptr);
  // A node from another tree is deep-copied into this document, and the returned handle is the
  // copy; the original stays where it was. Within the same tree, appending the parent itself or
  // any of its ancestors would make a cycle, so it is refused.
  if (child.tree_ != tree_) {
    node = xmlDocCopyNode(node, tree_->doc, 1);
    if (node == nullptr) return XmlNode();
  } else {
    for (xmlNodePtr ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
      if (ancestor == node) return XmlNode();
    }
    // A node found in the detached set is already unlinked and only leaves the set. Otherwise
    // xmlUnlinkNode takes it out of its current place, so the append moves it.
    if (tree_->detached.erase(node) == 0) xmlUnlinkNode(node);
  }
  LinkChild(parent, node);
  tree_->Changed(true);
  return XmlTree::Wrap(tree_, node);
}

std::string XmlNode::Xml() const {
  if (node_ == nullptr) return std::string();
  EngineCall call(nullptr);
  return Serialize(static_cast<xmlNodePtr>(node_));
}

std::vector<XmlNode> XmlNode::Attributes() const {
  std::vector<XmlNode> attributes;
  auto* node = static_cast<xmlNodePtr>(node_);
  // Non-elements and null handles give an empty list.
  if (!IsElement(node)) return attributes;
  for (xmlAttrPtr attribute = node->properties; attribute != nullptr;
       attribute = attribute->next) {
    attributes.push_back(XmlTree::Wrap(tree_, reinterpret_cast<xmlNodePtr>(attribute)));
  }
  return attributes;
}

XmlNode XmlNode::GetAttributeNode(const std::string& name) const {
  return XmlTree::Wrap(tree_, reinterpret_cast<xmlNodePtr>(
                                  FindAttribute(static_cast<xmlNodePtr>(node_), name)));
}

// nullopt means the attribute is missing, which keeps it apart from an attribute whose value is
// empty.
std::optional<std::string> XmlNode::GetAttribute(const std::string& name) const {
  XmlNode attribute = GetAttributeNode(name);
  if (!attribute) return std::nullopt;
  return attribute.Value();
}

bool XmlNode::SetAttribute(const std::string& name, const std::string& value) {
  auto* element = static_cast<xmlNodePtr>(node_);
  if (!IsElement(element)) return false;
  EngineCall call(nullptr);
  xmlAttrPtr attribute = FindAttribute(element, name);
  if (attribute == nullptr) {
    // A new attribute is created without a namespace, even when the name has a prefix. "x:a"
    // becomes a plain attribute named "x:a", which HasQualifiedName then matches by its whole
    // name.
    if (xmlValidateName(Chars(name), 0) != 0) return false;
    attribute = xmlNewDocProp(tree_->doc, Chars(name), nullptr);
    if (attribute == nullptr) return false;
    AppendAttribute(element, attribute);
  }
  SetAttributeText(*tree_, attribute, value);
  tree_->Changed(false, attribute->name);
  return true;
}

XmlNode XmlNode::SetAttributeNode(const XmlNode& attribute_node) {
  auto* element = static_cast<xmlNodePtr>(node_);
  auto* node = static_cast<xmlNodePtr>(attribute_node.node_);
  if (!IsElement(element) || node == nullptr || node->type != XML_ATTRIBUTE_NODE) {
    return XmlNode();
  }
  EngineCall call(nullptr);
  auto* attribute = reinterpret_cast<xmlAttrPtr>(node);
  // An attribute from another tree is copied. One already on this element is returned unchanged.
  // One on another element is refused, and a detached one of this tree leaves the detached set.
  if (attribute_node.tree_ != tree_) {
    attribute = xmlCopyProp(element, attribute);
    if (attribute == nullptr) return XmlNode();
  } else if (attribute->parent != nullptr) {
    if (attribute->parent == element) return attribute_node;
    return XmlNode();  // it belongs to another element
  } else {
    tree_->detached.erase(node);
  }
  // An existing attribute with the same qualified name is replaced in place and becomes detached.
  // Otherwise the attribute is appended last.
  xmlAttrPtr existing =
      FindAttribute(element, QualifiedName(reinterpret_cast<xmlNodePtr>(attribute)));
  if (existing != nullptr) {
    ReplaceAttribute(*tree_, existing, attribute);
  } else {
    AppendAttribute(element, attribute);
  }
  tree_->Changed(false, attribute->name);
  return XmlTree::Wrap(tree_, reinterpret_cast<xmlNodePtr>(attribute));
}

XmlNode XmlNode::RemoveAttribute(const std::string& name) {
  xmlAttrPtr attribute = FindAttribute(static_cast<xmlNodePtr>(node_), name);
  if (attribute == nullptr) return XmlNode();
  // Detach keeps the attribute in the detached set, so the returned handle can be given to
  // SetAttributeNode again.
  tree_->Detach(reinterpret_cast<xmlNodePtr>(attribute));
  tree_->Changed(false, attribute->name);
  return XmlTree::Wrap(tree_, reinterpret_cast<xmlNodePtr>(attribute));
}

std::vector<XmlNode> XmlNode::GetElementsByTagName(const std::string& name) const {
  std::vector<XmlNode> elements;
  auto* top = static_cast<xmlNodePtr>(node_);
  if (!(IsElement(top) || IsDocument(top))) return elements;
  // "*" matches every element. Matches are collected below the given node, in the order NextBelow
  // visits them.
  bool any = name == "*";
  for (xmlNodePtr node = NextBelow(top, top, true); node != nullptr;
       node = NextBelow(node, top, true)) {
    if (IsElement(node) && (any || QualifiedName(node) == name)) {
      elements.push_back(XmlTree::Wrap(tree_, node));
    }
  }
  return elements;
}

XmlNode XmlNode::SelectSingleNode(const std::string& query, std::string* error) const {
  if (node_ == nullptr) {
    if (error != nullptr) *error = "no context node";
    return XmlNode();
  }
  std::vector<xmlNodePtr> found =
      Evaluate(tree_->doc, static_cast<xmlNodePtr>(node_), query, 1, error);
  return found.empty() ? XmlNode() : XmlTree::Wrap(tree_, found.front());
}

std::vector<XmlNode> XmlNode::SelectNodes(const std::string& query, std::string* error) const {
  std::vector<XmlNode> nodes;
  if (node_ == nullptr) {
    if (error != nullptr) *error = "no context node";
    return nodes;
  }
  // SIZE_MAX lets Evaluate collect every match.
  for (xmlNodePtr node : Evaluate(tree_->doc, static_cast<xmlNodePtr>(node_), query, SIZE_MAX,
                                  error)) {
    nodes.push_back(XmlTree::Wrap(tree_, node));
  }
  return nodes;
}

XmlNode XmlNode::SelectChildPath(std::span<const XmlPathStep> steps) const {
  if (node_ == nullptr || steps.empty()) return XmlNode();
  // Matching starts at the document node, not at this node, so any handle of the same tree gives
  // the same result.
  xmlNodePtr found = tree_->Match(steps, 0, reinterpret_cast<xmlNodePtr>(tree_->doc));
  return XmlTree::Wrap(tree_, found);
}

uint64_t XmlNode::TreeVersion() const {
  // A default handle with no tree reports 0. The relaxed load gives no ordering against other
  // memory.
  return tree_ ? tree_->version.load(std::memory_order_relaxed) : 0;
}

// ---------------------------------------------------------------------------------------------
// XmlDocument

namespace {

XmlParseError TooLarge(size_t size, size_t limit) {
  return XmlParseError{static_cast<int32_t>(XML_ERR_NO_MEMORY), DocumentTooLargeReason(size, limit),
                       0};
}

}  // namespace

XmlDocument::XmlDocument() : object_(std::make_shared<Object>()) {
  // A new document holds an empty tree, so Created is true unless XmlTree::Empty returned null.
  object_->tree = XmlTree::Empty();
}

// Replace always installs a result of XmlTree::Empty on failure, so this is false only when that
// allocation failed.
bool XmlDocument::Created() const { return CurrentTree() != nullptr; }

bool XmlDocument::Parse(std::string_view bytes, const std::string& url, bool text_in_memory) {
  // The limit is read once. An oversized input is refused before any parsing and installs an empty
  // tree.
  if (size_t limit = object_->max_bytes; bytes.size() > limit) {
    Replace(XmlTree::Empty(), TooLarge(bytes.size(), limit));
    return false;
  }
  ErrorLog log;
  std::shared_ptr<XmlTree> tree;
  {
    // The EngineCall covers only the parse, so the log collects exactly the parse's errors and the
    // call ends before Replace takes the lock.
    EngineCall call(&log);
    tree = XmlTree::Adopt(ParseSafely(bytes, url, text_in_memory, log).release());
  }
  if (!tree) {
    // Without a code in the log, the error falls back to XML_ERR_INTERNAL_ERROR. The line comes
    // from the log.
    Replace(XmlTree::Empty(),
            XmlParseError{log.code != 0 ? log.code : XML_ERR_INTERNAL_ERROR,
                          log.Describe("the document could not be parsed"), log.line});
    return false;
  }
  Replace(std::move(tree), XmlParseError{});
  return true;
}

namespace {

// Builds a libxml2 tree from a converter's events. Names go through the document's
// dictionary, so that the thousands of elements of one name share it.
class LibxmlTreeBuilder final : public XmlTreeBuilder {
 public:
  // Names interned in the dictionary belong to it. The *EatName calls below take those pointers
  // without copying them.
  LibxmlTreeBuilder(xmlDocPtr doc, std::string_view element_namespace)
      : doc_(doc), namespace_(element_namespace) {
    doc_->dict = xmlDictCreate();
  }

  void StartElement(std::string_view name) override {
    xmlNodePtr element = xmlNewDocNodeEatName(doc_, nullptr, Interned(name), nullptr);
    if (element == nullptr) {
      failed_ = true;
      return;
    }
    // The first element becomes the root. A non-empty namespace is declared on it as the default
    // namespace (no prefix), and every element then shares that one ns. Attributes get none.
    if (open_ == nullptr) {
      xmlDocSetRootElement(doc_, element);
      if (!namespace_.empty()) {
        std::string uri(namespace_);
        ns_ = xmlNewNs(element, Chars(uri), nullptr);
      }
    } else {
      xmlAddChild(open_, element);
    }
    element->ns = ns_;
    open_ = element;
  }

  void AddAttribute(std::string_view name, std::string_view value) override {
    // Attributes arriving before any element are dropped. value_ gives Chars a NUL-terminated copy
    // and its buffer is reused between calls.
    if (open_ == nullptr) return;
    value_.assign(value);
    if (xmlNewNsPropEatName(open_, nullptr, Interned(name), Chars(value_)) == nullptr)
      failed_ = true;
  }

  void AddText(std::string_view text) override {
    if (open_ == nullptr || text.empty()) return;
    xmlNodePtr node = xmlNewDocTextLen(doc_, reinterpret_cast<const xmlChar*>(text.data()),
                                       static_cast<int>(text.size()));
    // xmlAddChild may merge the new text into an adjacent text node and still returns non-null.
    // Null marks a failure.
    if (node == nullptr || xmlAddChild(open_, node) == nullptr) failed_ = true;
  }

  void EndElement() override {
    // The root's parent is the document node, so closing the root leaves open_ null. Extra end
    // events are ignored.
    if (open_ != nullptr) open_ = open_->parent != reinterpret_cast<xmlNodePtr>(doc_)
                                      ? open_->parent
                                      : nullptr;
  }

  bool failed() const { return failed_; }

 private:
  xmlChar* Interned(std::string_view name) {
    const xmlChar* interned = xmlDictLookup(doc_->dict, reinterpret_cast<const xmlChar*>(name.data()),
                                            static_cast<int>(name.size()));
    if (interned == nullptr) failed_ = true;
    // The dictionary string is non-const only for the *EatName signatures. A failed lookup sets
    // failed_, and the event that asked for it then fails too.
    return const_cast<xmlChar*>(interned);
  }

  xmlDocPtr doc_;
  std::string_view namespace_;
  xmlNsPtr ns_ = nullptr;
  xmlNodePtr open_ = nullptr;
  std::string value_;
  bool failed_ = false;
};

}  // namespace

bool XmlDocument::LoadConverted(std::string_view bytes, const XmlConverter& converter) {
  if (size_t limit = object_->max_bytes; bytes.size() > limit) {
    Replace(XmlTree::Empty(), TooLarge(bytes.size(), limit));
    return false;
  }
  std::shared_ptr<XmlTree> tree = XmlTree::Empty();
  if (!tree) {
    Replace(XmlTree::Empty(), XmlParseError{XML_ERR_NO_MEMORY, "out of memory", 0});
    return false;
  }
  // The builder writes straight into the new tree's document, and that tree is installed only
  // after Convert succeeds.
  LibxmlTreeBuilder builder(tree->doc, converter.ElementNamespace());
  XmlParseError error;
  bool converted = converter.Convert(bytes, builder, error);
  // A converter that reports success while the builder failed an allocation is treated as out of
  // memory.
  if (converted && builder.failed()) {
    error = XmlParseError{XML_ERR_NO_MEMORY, "out of memory", 0};
    converted = false;
  }
  if (!converted) {
    // A converter that fails without setting a code gets XML_ERR_INTERNAL_ERROR.
    if (error.code == 0) error.code = XML_ERR_INTERNAL_ERROR;
    Replace(XmlTree::Empty(), std::move(error));
    return false;
  }
  Replace(std::move(tree), XmlParseError{});
  return true;
}

bool XmlDocument::Load(const std::string& location, const XmlConverter* converter) {
  std::string path = location;
  if (path.rfind("file://", 0) == 0) {
    path.erase(0, 7);
    if (path.rfind("localhost/", 0) == 0) path.erase(0, 9);
  } else if (path.find("://") != std::string::npos) {
    Replace(XmlTree::Empty(), XmlParseError{XML_IO_NETWORK_ATTEMPT,
                                            "only local files can be loaded: " + location, 0});
    return false;
  }
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) {
    // A URL may carry escapes such as %20 for a blank.
    std::string unescaped = Take(reinterpret_cast<xmlChar*>(
        xmlURIUnescapeString(path.c_str(), static_cast<int>(path.size()), nullptr)));
    // The decoded path, for example "a%20b.xml" becoming "a b.xml", is used only if it names a
    // regular file. Otherwise the original path is kept and its read fails below.
    if (std::filesystem::is_regular_file(unescaped, ignored)) path = unescaped;
  }
  // A file over the limit is refused before it is read into memory.
  size_t limit = object_->max_bytes;
  DocumentFile file = ReadDocumentFile(path, limit);
  if (file.outcome == DocumentFile::Outcome::kTooLarge) {
    Replace(XmlTree::Empty(), TooLarge(static_cast<size_t>(file.size), limit));
    return false;
  }
  if (file.outcome != DocumentFile::Outcome::kRead) {
    Replace(XmlTree::Empty(),
            XmlParseError{XML_IO_LOAD_ERROR, "the file could not be read: " + path, 0});
    return false;
  }
  if (converter != nullptr) return LoadConverted(file.bytes, *converter);
  return Parse(file.bytes, path, false);
}

XmlNode XmlDocument::DocumentElement() const {
  std::shared_ptr<XmlTree> tree = CurrentTree();
  if (!tree) return XmlNode();
  // An empty document has no root, and the handle is then empty.
  return XmlTree::Wrap(tree, xmlDocGetRootElement(tree->doc));
}

XmlNode XmlDocument::AsNode() const {
  std::shared_ptr<XmlTree> tree = CurrentTree();
  if (!tree) return XmlNode();
  // The handle is tied to the tree current at this call. A later load swaps in a new tree and
  // leaves this handle on the old one.
  return XmlTree::Wrap(tree, reinterpret_cast<xmlNodePtr>(tree->doc));
}

XmlNode XmlDocument::CreateElement(const std::string& name) {
  std::shared_ptr<XmlTree> tree = CurrentTree();
  // The name must pass xmlValidateName. The element is created unattached and without a namespace,
  // and stays in the detached set until AppendChild takes it.
  if (!tree || xmlValidateName(Chars(name), 0) != 0) return XmlNode();
  xmlNodePtr element = xmlNewDocNode(tree->doc, nullptr, Chars(name), nullptr);
  if (element == nullptr) return XmlNode();
  tree->detached.insert(element);
  return XmlTree::Wrap(tree, element);
}

XmlNode XmlDocument::CreateAttribute(const std::string& name) {
  std::shared_ptr<XmlTree> tree = CurrentTree();
  if (!tree || xmlValidateName(Chars(name), 0) != 0) return XmlNode();
  xmlAttrPtr attribute = xmlNewDocProp(tree->doc, Chars(name), nullptr);
  if (attribute == nullptr) return XmlNode();
  auto* node = reinterpret_cast<xmlNodePtr>(attribute);
  tree->detached.insert(node);
  return XmlTree::Wrap(tree, node);
}

bool CompileStylesheet(const XmlNode& stylesheet, std::string* error) {
  auto fail = [error](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (!XmlEngineAvailable()) return fail("the XML engine is not available");
  if (!stylesheet) return fail("no stylesheet was given");
  // The stylesheet is compiled only to check it. The compiled result is dropped here, and on
  // success the error text is cleared.
  std::shared_ptr<const CompiledStylesheet> compiled =
      XmlTree::TreeOf(stylesheet)->Compile(XmlTree::NodeOf(stylesheet));
  if (compiled->style == nullptr) return fail(compiled->error);
  if (error != nullptr) error->clear();
  return true;
}

std::vector<std::string> XmlDocument::RemoveElementNamespaces() {
  std::vector<std::string> names;
  std::shared_ptr<XmlTree> tree = CurrentTree();
  if (!tree) return names;
  xmlNodePtr top = reinterpret_cast<xmlNodePtr>(tree->doc);
  // Declarations that any attribute points at must survive the second pass.
  std::unordered_set<xmlNsPtr> used;  // by attributes, which keep theirs
  for (xmlNodePtr node = NextBelow(top, top, true); node != nullptr;
       node = NextBelow(node, top, true)) {
    if (!IsElement(node)) continue;
    if (node->ns != nullptr) {
      std::string name = ToString(node->ns->href);
      // Each namespace URI is returned once, in the order first met.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      node->ns = nullptr;
    }
    for (xmlAttrPtr attribute = node->properties; attribute != nullptr;
         attribute = attribute->next) {
      if (attribute->ns != nullptr) used.insert(attribute->ns);
    }
  }
  // With no element namespace, nothing changed and Changed is not called.
  if (names.empty()) return names;
  // Nodes taken out of the tree may still point at a declaration: then all of them stay.
  if (tree->detached.empty()) {
    for (xmlNodePtr node = NextBelow(top, top, true); node != nullptr;
         node = NextBelow(node, top, true)) {
      if (!IsElement(node)) continue;
      // The link walks the nsDef list through pointer-to-pointer, so a declaration is unlinked
      // without tracking its predecessor.
      for (xmlNsPtr* link = &node->nsDef; *link != nullptr;) {
        xmlNsPtr declaration = *link;
        if (used.count(declaration) != 0) {
          link = &declaration->next;
          continue;
        }
        *link = declaration->next;
        declaration->next = nullptr;
        xmlFreeNs(declaration);
      }
    }
  }
  tree->Changed(true);
  return names;
}

bool XmlDocument::TransformNodeToObject(const XmlNode& stylesheet, XmlDocument& output,
                                        std::string* error) {
  // Every failure leaves output holding an empty tree with no parse error, and the reason in
  // error.
  auto fail = [&](const std::string& reason) {
    output.Replace(XmlTree::Empty(), XmlParseError{});
    if (error != nullptr) *error = reason;
    return false;
  };
  std::shared_ptr<XmlTree> source = CurrentTree();
  if (!source) return fail("the document is missing");
  if (!XmlEngineAvailable()) return fail("the XML engine is not available");
  if (!stylesheet) return fail("no stylesheet was given");
  std::shared_ptr<const CompiledStylesheet> compiled =
      XmlTree::TreeOf(stylesheet)->Compile(XmlTree::NodeOf(stylesheet));
  if (compiled->style == nullptr) return fail("the stylesheet did not compile: " + compiled->error);
  xsltStylesheetPtr style = compiled->style;

  ErrorLog log;
  EngineCall call(&log);
  xmlDocPtr input = source->doc;
  DocOwner input_copy;
  if (NeedsSpaceStripping(style)) {
    // xsl:strip-space removes text nodes from the input itself; handles may point at them.
    input_copy.reset(xmlCopyDoc(input, 1));
    if (!input_copy) return fail("out of memory");
    input = input_copy.get();
  } else {
    source->ordered.store(true);  // the transform context stamps document order into the input
  }
  std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)> context(
      xsltNewTransformContext(style, input), xsltFreeTransformContext);
  if (!context) return fail("the transformation could not start");
  xsltSetCtxtSecurityPrefs(EngineGlobals::Get().prefs(), context.get());
  TransformMessages messages;
  messages.context = context.get();
  xsltSetTransformErrorFunc(context.get(), &messages, OnTransformMessage);
  DocOwner result(xsltApplyStylesheetUser(style, input, nullptr, nullptr, nullptr, context.get()));
  // A context in the error or stopped state counts as failure even when a result document was
  // produced.
  if (!result || context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED) {
    return fail(TransformFailure(messages, log));
  }
  // The result carries an XML declaration when its output method is XML and xsl:output does
  // not omit it.
  const xmlChar* method = nullptr;
  int omit = -1;
  int standalone = -1;
  XSLT_GET_IMPORT_PTR(method, style, method)
  XSLT_GET_IMPORT_INT(omit, style, omitXmlDeclaration)
  XSLT_GET_IMPORT_INT(standalone, style, standalone)
  bool xml_method =
      method == nullptr || xmlStrEqual(method, reinterpret_cast<const xmlChar*>("xml"));
  // libxml2 encodes standalone as -1 for no XML declaration, -2 for a declaration without
  // standalone, and 0 or 1 for its value. For example, the xml method with omission and standalone
  // both unset gives -2.
  result->standalone = (xml_method && omit != 1) ? (standalone == -1 ? -2 : standalone) : -1;
  StripBlankText(result.get());
  // The new tree takes ownership of the result document, and output switches to it.
  output.Replace(XmlTree::Adopt(result.release()), XmlParseError{});
  if (error != nullptr) error->clear();
  return true;
}

}  // namespace platform::xml
