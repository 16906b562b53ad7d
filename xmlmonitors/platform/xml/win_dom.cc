// The XML engine on MSXML 3 (free-threaded DOM documents and compiled XSLT templates).
//
// MSXML parses, selects and transforms; the tree that handles point into is the engine's own.
// MSXML hands out a new node object on every navigation (Wine's always does), so its node
// pointers cannot tell whether two handles name one node, and dom.h promises exactly that
// (operator==, nodes that outlive a reload, a version per tree). A load therefore copies the
// parsed DOM into the engine's tree once; queries and transforms run on an MSXML copy of the
// tree ("mirror"), rebuilt when the tree changed, and query results are found again in the
// tree by their position.
#include "platform/xml/dom.h"

#include "platform/xml/document_object.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>
#include <msxml2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace platform::xml {
namespace {

// The GUIDs of MSXML 3 that mingw-w64's import libraries lack.
constexpr GUID kFreeThreadedDomDocument30 = {
    0xf5078f33, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
constexpr GUID kXslTemplate30 = {
    0xf5078f36, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
constexpr GUID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
constexpr GUID kIidXslTemplate = {
    0x2933bf93, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Elements nest at most this deep (libxml2's limit on Linux): the engine walks trees
// recursively, and MSXML 3 itself has no limit unless MaxElementDepth is set.
constexpr int kMaxElementDepth = 256;

// ---------------------------------------------------------------------------------------------
// COM helpers.

// Joins the calling thread to the multithreaded apartment on its first engine call. A thread
// that already belongs to an apartment keeps it (the free-threaded objects work in any). The
// thread is never taken out again: its end runs under the loader lock inside a DLL, where
// CoUninitialize must not be called, and the process's end releases the apartment anyway.
bool ComReady() {
  // Evaluated once per thread: the lambda runs on the thread's first call and its answer is reused
  // afterwards. RPC_E_CHANGED_MODE means the thread already joined a single-threaded apartment,
  // where COM still works, so it counts as ready.
  thread_local const bool ready = [] {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
  }();
  return ready;
}

// One counted reference to a COM object.
template <typename T>
class Com {
 public:
  // Holds at most one reference: a copy adds a reference and destruction or Reset releases it, so
  // the object lives as long as any Com naming it.
  Com() = default;
  ~Com() { Reset(); }
  Com(const Com& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  // Takes its argument by value and swaps, so self-assignment keeps the reference and the old
  // pointer is released when `other` goes out of scope.
  Com& operator=(Com other) {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For functions that hand out a new reference.
  T** Out() {
    // Releasing first keeps the old reference from leaking when the call writes a new pointer over
    // it.
    Reset();
    return &pointer_;
  }
  // For CoCreateInstance and other calls that return an interface through a void**.
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

 private:
  T* pointer_ = nullptr;
};

// A BSTR owned until the end of the scope.
class Bstr {
 public:
  Bstr() = default;
  // SysAllocStringLen copies exactly text.size() characters, so embedded nulls survive and the
  // BSTR's stored length equals the wstring's.
  explicit Bstr(const std::wstring& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return text_; }
  BSTR* Out() {
    // Frees the held string before handing out its address, so a getter that writes a new BSTR
    // does not leak the old one.
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  std::wstring_view view() const {
    // A null BSTR reads as empty; otherwise SysStringLen gives the stored length, not the position
    // of the first null.
    return text_ != nullptr ? std::wstring_view(text_, SysStringLen(text_)) : std::wstring_view();
  }

 private:
  BSTR text_ = nullptr;
};

// A VARIANT cleared at the end of the scope.
struct Variant {
  // VariantInit makes the value VT_EMPTY, so the destructor's VariantClear is valid even when
  // nothing was stored; VariantClear frees what the VARIANT owns, such as a BSTR or a SAFEARRAY.
  Variant() { VariantInit(&value); }
  ~Variant() { VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT value;
};

std::wstring Wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  // The first call only measures the UTF-16 length and the second converts into a buffer of that
  // size; empty input returns before either call.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  // Same two passes as Wide: measure the UTF-8 length, then convert into a string of that size.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                      size, nullptr, nullptr);
  return narrow;
}

std::string WithoutTrailingBreaks(std::string text) {
  // Trailing newlines, carriage returns and spaces go, so messages taken from MSXML descriptions
  // end without a line break.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The description that the failing call left in the thread's error object, if any.
std::string ComErrorText(const char* fallback) {
  Com<IErrorInfo> info;
  std::string text;
  // GetErrorInfo returns S_FALSE when no error object is set, so only S_OK with a pointer is read;
  // the fallback is used when there is none or its description is empty.
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    Bstr description;
    if (SUCCEEDED(info->GetDescription(description.Out()))) {
      text = WithoutTrailingBreaks(Utf8(description.view()));
    }
  }
  return text.empty() ? std::string(fallback) : text;
}

void SetProperty(IXMLDOMDocument2* document, const wchar_t* name, VARIANT value) {
  Bstr property{std::wstring(name)};
  document->setProperty(property.get(), value);  // an MSXML 3 without it keeps its default
}

// A new free-threaded document with the engine's fixed settings: synchronous, never validating,
// never resolving anything external, no script in stylesheets, XPath for queries.
Com<IXMLDOMDocument2> NewMsxmlDocument() {
  Com<IXMLDOMDocument2> document;
  // An empty pointer means the thread could not join COM or the class could not be created; every
  // caller checks for it.
  if (!ComReady() ||
      FAILED(CoCreateInstance(kFreeThreadedDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                              kIidXmlDomDocument2, document.OutVoid()))) {
    return Com<IXMLDOMDocument2>();
  }
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  // Whitespace is dropped by the engine itself, by the same rules as on every platform.
  document->put_preserveWhiteSpace(VARIANT_TRUE);
  // VT_BOOL and VT_I4 hold no resources, so plain VARIANTs do here; the BSTR values below use
  // Variant so that their strings are freed.
  VARIANT off;
  off.vt = VT_BOOL;
  off.boolVal = VARIANT_FALSE;
  SetProperty(document.get(), L"ResolveExternals", off);
  SetProperty(document.get(), L"AllowXsltScript", off);
  SetProperty(document.get(), L"AllowDocumentFunction", off);
  VARIANT depth;
  depth.vt = VT_I4;
  // The same limit that TreeBuilder enforces when copying, so MSXML itself refuses deeper
  // documents while parsing.
  depth.lVal = kMaxElementDepth;
  SetProperty(document.get(), L"MaxElementDepth", depth);
  Variant language;
  language.value.vt = VT_BSTR;
  language.value.bstrVal = SysAllocString(L"XPath");
  SetProperty(document.get(), L"SelectionLanguage", language.value);
  Variant namespaces;
  namespaces.value.vt = VT_BSTR;
  // An empty SelectionNamespaces binds no prefixes for queries.
  namespaces.value.bstrVal = SysAllocString(L"");
  SetProperty(document.get(), L"SelectionNamespaces", namespaces.value);
  return document;
}

// Reads one BSTR property chosen by the member-function pointer, such as get_nodeName or
// get_namespaceURI; a failed call gives an empty string.
std::string NodeString(IXMLDOMNode* node, HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*get)(BSTR*)) {
  Bstr text;
  if (FAILED((node->*get)(text.Out()))) return std::string();
  return Utf8(text.view());
}

std::string NodeValue(IXMLDOMNode* node) {
  Variant value;
  // nodeValue comes as a VARIANT; anything but a BSTR gives an empty string.
  if (FAILED(node->get_nodeValue(&value.value)) || value.value.vt != VT_BSTR) {
    return std::string();
  }
  return Utf8(std::wstring_view(value.value.bstrVal, SysStringLen(value.value.bstrVal)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The engine's tree.

namespace detail {

// One node of the engine's tree. Nodes refer to each other by raw pointers and XmlTree::nodes owns
// them all, so detaching a node never frees it. Attributes sit in their element's attributes list,
// not in children, and namespace declarations are kept apart from attributes.
struct Node {
  XmlNodeType type = XmlNodeType::kOther;
  std::string name;   // element or attribute name with prefix, PI target, other node's name
  std::string value;  // text, comment, PI data, attribute value; markup of other nodes
  std::string uri;    // namespace of an element or attribute
  Node* parent = nullptr;  // an attribute's element
  std::vector<Node*> children;
  std::vector<Node*> attributes;
  std::vector<std::pair<std::string, std::string>> declarations;  // prefix ("": default), uri
};

}  // namespace detail

using detail::Node;

namespace {

// One counter serves all trees and starts at 1, so no tree's version is 0 or repeats another's;
// the caches below use 0 for nothing built yet.
uint64_t NextTreeVersion() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// True for an empty string too.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string_view PrefixOf(std::string_view name) {
  size_t colon = name.find(':');
  // No colon gives an empty prefix; "p:a" gives "p", and LocalName gives "a".
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsNameStart(unsigned char c) {
  // Any byte from 0x80 up counts, so every byte of a UTF-8 multibyte character passes.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// An XML name (non-ASCII characters are taken as name characters).
bool IsXmlName(std::string_view name) {
  // Digits, '-' and '.' may follow but not start a name: "a-1" passes, "1a" and "" fail.
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return IsNameStart(u) || (u >= '0' && u <= '9') || u == '-' || u == '.';
  });
}

// Node positions as XPath counts them: the document type and similar nodes do not count.
bool CountsForXPath(const Node* node) { return node->type != XmlNodeType::kOther; }

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace detail {

// The child elements of every parent by element name and, for an attribute index, the value of
// that attribute; immutable once built.
struct ChildIndex {
  // With by_attribute false each parent's child elements are listed by name alone; with true by
  // name and the value of `attribute`, leaving out children without it.
  bool by_attribute = false;
  std::string attribute;
  std::unordered_map<std::string, std::vector<Node*>> entries;

  static std::string Key(const Node* parent, std::string_view element, std::string_view value) {
    // The parent pointer's own bytes, then the element name, a NUL and the value; names hold no
    // NUL, so ("ab","c") and ("a","bc") give different keys. For parent P, element "item" and id
    // "7" the key is P's bytes + "item\0" + "7"; a name-only key ends at the NUL.
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key.append(element).push_back('\0');
    key.append(value);
    return key;
  }
};

// Compile's cached outcome: either stylesheet is set, or error says why it is not.
struct CompiledStylesheet {
  Com<IXSLTemplate> stylesheet;  // shared by every thread
  std::string url;               // the stylesheet file, for messages
  std::string error;             // why it did not compile
};

struct XmlTree {
  // Every tree starts with its document node, so document is never null.
  XmlTree() : document(Make(XmlNodeType::kDocument)) {}
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;
  // The destructor body runs before members are destroyed, so the thread has joined COM by the
  // time mirror and compiled release their MSXML objects.
  ~XmlTree() { ComReady(); }  // releases MSXML objects on this thread

  // A handle keeps a shared_ptr to the tree, so the tree and all its nodes outlive every handle
  // naming one; a null node gives an empty handle.
  static XmlNode Wrap(const std::shared_ptr<XmlTree>& tree, Node* node) {
    if (node == nullptr) return XmlNode();
    return XmlNode(tree, node);
  }
  static Node* NodeOf(const XmlNode& node) { return static_cast<Node*>(node.node_); }
  static const std::shared_ptr<XmlTree>& TreeOf(const XmlNode& node) { return node.tree_; }

  // Every node of the tree stays owned by it until the tree goes, so no handle can dangle.
  Node* Make(XmlNodeType type) {
    // Nodes are never removed from this vector, so a node stays valid for the tree's life even
    // after it is detached or replaced.
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->type = type;
    return nodes.back().get();
  }

  // Every change made through a handle: elements_moved when elements were added, moved or
  // removed; attribute, the name of an attribute that was created, removed or changed.
  void Changed(bool elements_moved, const std::string* attribute = nullptr) {
    // The version moves first, which makes the cached mirror and compiled stylesheet stale at
    // their next use; only indexes are dropped here, under the mutex. Element moves drop every
    // index, as each one lists elements; an attribute change drops just the indexes keyed on that
    // attribute's name. Text changes drop none, since no index holds text.
    version.store(NextTreeVersion(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(indexes, [&](const std::unique_ptr<ChildIndex>& index) {
      return elements_moved ||
             (attribute != nullptr && index->by_attribute && index->attribute == *attribute);
    });
  }

  // Index and Match expect the caller to hold mutex; Mirror and Compile take it themselves.
  const ChildIndex& Index(bool by_attribute, std::string_view attribute);
  Node* Match(std::span<const XmlPathStep> steps, size_t at, Node* parent);
  Com<IXMLDOMDocument2> Mirror(std::string* error);
  std::shared_ptr<const CompiledStylesheet> Compile(Node* node);

  std::vector<std::unique_ptr<Node>> nodes;
  Node* document;
  bool declaration = false;  // the document has an XML declaration
  std::string standalone;    // its standalone value, when it has one
  std::string url;           // the file the tree was loaded from
  // The version right after loading: while version still equals it, the tree matches its file,
  // which Compile needs before loading a stylesheet from url.
  uint64_t loaded_version = 0;
  std::atomic<uint64_t> version{NextTreeVersion()};

  std::mutex mutex;  // the cached forms below, which readers on many threads may build
  std::vector<std::unique_ptr<ChildIndex>> indexes;
  // Rebuilt by Mirror whenever mirror_version differs from version.
  Com<IXMLDOMDocument2> mirror;
  uint64_t mirror_version = 0;
  // Compile's cache key, the node it compiled and the version at that time; failed compilations
  // are cached as well.
  Node* compiled_node = nullptr;
  uint64_t compiled_version = 0;
  std::shared_ptr<const CompiledStylesheet> compiled;
};

}  // namespace detail

using detail::XmlTree;

namespace {

// ---------------------------------------------------------------------------------------------
// Serialisation.

void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  // Attribute values also escape '"', newline and tab as character references, so attribute-value
  // normalisation on reading does not turn them into spaces; '\r' is escaped everywhere so it is
  // not read back as '\n'.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
}

// The namespace declarations in scope while writing, innermost last.
using Scope = std::vector<std::pair<std::string, std::string>>;

// Searches from the end, so the innermost binding wins: with p bound to A outside and to B inside,
// the result is B.
const std::string* Lookup(const Scope& scope, std::string_view prefix) {
  for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
    if (it->first == prefix) return &it->second;
  }
  return nullptr;
}

// The declarations in scope at a node, from its ancestors.
Scope ScopeAbove(const Node* node) {
  // Ancestors are collected upwards, then their declarations are added outermost first, giving the
  // innermost-last order that Lookup expects; the node's own declarations are not included.
  std::vector<const Node*> chain;
  for (const Node* at = node->parent; at != nullptr; at = at->parent) chain.push_back(at);
  Scope scope;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    scope.insert(scope.end(), (*it)->declarations.begin(), (*it)->declarations.end());
  }
  return scope;
}

// Writes one xmlns or xmlns:prefix attribute and records the binding in scope, so later checks on
// this element and its descendants see it.
void Declare(std::string& out, Scope& scope, std::string_view prefix, const std::string& uri) {
  out += prefix.empty() ? " xmlns" : " xmlns:";
  out += prefix;
  out += "=\"";
  AppendEscaped(out, uri, true);
  out += '"';
  scope.emplace_back(std::string(prefix), uri);
}

// Writes the markup of a node. `all` false leaves out the document type and unresolved entity
// references, for the copies that MSXML reads: it would not read them the same way again.
void Write(const Node* node, std::string& out, Scope& scope, bool all) {
  switch (node->type) {
    case XmlNodeType::kElement: {
      // Scope length on entry; resizing back to it at the end drops every binding this element
      // added, so its siblings do not see them.
      size_t depth = scope.size();
      out += '<';
      out += node->name;
      for (const auto& [prefix, uri] : node->declarations) Declare(out, scope, prefix, uri);
      // Namespaces that no declaration in the tree covers are declared where they are used.
      std::string_view prefix = PrefixOf(node->name);
      // A declaration is written when the prefix is unbound and the element has a namespace or a
      // prefix, or when the prefix is bound to another URI. "p:a" in U with p bound to U writes
      // nothing; "a" without namespace and no default binding writes nothing; "a" in U under a
      // default of V writes xmlns="U".
      const std::string* bound = Lookup(scope, prefix);
      if (bound == nullptr ? !node->uri.empty() || !prefix.empty() : *bound != node->uri) {
        Declare(out, scope, prefix, node->uri);
      }
      for (const Node* attribute : node->attributes) {
        std::string_view attribute_prefix = PrefixOf(attribute->name);
        // The xml prefix is bound by XML itself and is never declared. All declarations are
        // written before the first ordinary attribute.
        if (!attribute->uri.empty() && attribute_prefix != "xml") {
          const std::string* attribute_bound = Lookup(scope, attribute_prefix);
          if (attribute_bound == nullptr || *attribute_bound != attribute->uri) {
            Declare(out, scope, attribute_prefix, attribute->uri);
          }
        }
      }
      for (const Node* attribute : node->attributes) {
        out += ' ';
        Write(attribute, out, scope, all);
      }
      // Childless elements are written in the empty-element form.
      if (node->children.empty()) {
        out += "/>";
      } else {
        out += '>';
        for (const Node* child : node->children) Write(child, out, scope, all);
        out += "</";
        out += node->name;
        out += '>';
      }
      scope.resize(depth);
      break;
    }
    case XmlNodeType::kAttribute:
      out += node->name;
      out += "=\"";
      AppendEscaped(out, node->value, true);
      out += '"';
      break;
    case XmlNodeType::kText: AppendEscaped(out, node->value, false); break;
    // CDATA and comment contents are written as stored, without escaping.
    case XmlNodeType::kCData: out += "<![CDATA[" + node->value + "]]>"; break;
    case XmlNodeType::kComment: out += "<!--" + node->value + "-->"; break;
    case XmlNodeType::kProcessingInstruction:
      // A PI without data is written "<?target?>"; otherwise one space separates target and data.
      out += "<?" + node->name + (node->value.empty() ? "" : " " + node->value) + "?>";
      break;
    case XmlNodeType::kDocument:
      for (const Node* child : node->children) {
        // With all false the document type and other kOther nodes are left out at the top level;
        // inside elements the kOther case below writes nothing for them.
        if (!all && child->type == XmlNodeType::kOther) continue;
        Write(child, out, scope, all);
        // Each top-level node ends with a line break.
        out += '\n';
      }
      break;
    case XmlNodeType::kOther:
      // A kOther value holds its markup, such as "&name;" for an unresolved entity reference.
      if (all) out += node->value;
      break;
  }
}

std::string Serialize(const XmlTree& tree, const Node* node, bool with_declaration) {
  std::string out;
  // The declaration is written only for the document node, only when asked and only when the
  // loaded text had one; it carries the standalone value but no encoding.
  if (node->type == XmlNodeType::kDocument && with_declaration && tree.declaration) {
    out = "<?xml version=\"1.0\"";
    if (!tree.standalone.empty()) out += " standalone=\"" + tree.standalone + "\"";
    out += "?>\n";
  }
  // Bindings made by ancestors count as in scope, so a subtree's markup does not repeat them.
  Scope scope = ScopeAbove(node);
  Write(node, out, scope, true);
  return out;
}

// The markup that MSXML reads as a copy of a node: a whole document, or an element with the
// namespace declarations it needs.
std::wstring MarkupForMsxml(const Node* node) {
  std::string out;
  // An empty starting scope makes Write declare every namespace the node uses, since nothing above
  // it counts.
  Scope scope;
  Write(node, out, scope, false);
  return Wide(out);
}

// ---------------------------------------------------------------------------------------------
// Parsing: MSXML parses, its DOM is copied into the engine's tree.

// Whether whitespace-only text below this element is kept: below xml:space="preserve", and
// inside xsl:text.
bool KeepsBlankText(const Node* element) {
  // xsl:text keeps blank text whatever xml:space says. Otherwise the nearest xml:space on the
  // element or an ancestor decides: "preserve" keeps and any other value drops, so
  // xml:space="default" below a "preserve" ancestor drops again. With none at all, blank text is
  // dropped.
  if (LocalName(element->name) == "text" &&
      element->uri == "http://www.w3.org/1999/XSL/Transform") {
    return true;
  }
  for (const Node* at = element; at != nullptr; at = at->parent) {
    for (const Node* attribute : at->attributes) {
      if (attribute->name == "xml:space") return attribute->value == "preserve";
    }
  }
  return false;
}

// Copies an MSXML DOM into an XmlTree node by node, counting element depth as it descends. Once
// too_deep is set copying stops and the tree is incomplete; both callers then discard it.
class TreeBuilder {
 public:
  explicit TreeBuilder(XmlTree& tree) : tree_(tree) {}

  // The copy stopped at an element nested deeper than kMaxElementDepth.
  bool too_deep() const { return too_deep_; }

  // The document's few children by their list: Wine's document type node has no next sibling.
  void CopyDocument(IXMLDOMDocument2* from, Node* to) {
    Com<IXMLDOMNodeList> children;
    long count = 0;
    if (FAILED(from->get_childNodes(children.Out())) || !children ||
        FAILED(children->get_length(&count))) {
      return;
    }
    // Children are read by index from the list; an item that cannot be read is skipped.
    for (long i = 0; i < count; ++i) {
      Com<IXMLDOMNode> child;
      if (SUCCEEDED(children->get_item(i, child.Out())) && child) Copy(child.get(), to);
    }
  }

  void CopyChildren(IXMLDOMNode* from, Node* to) {
    Com<IXMLDOMNode> child;
    from->get_firstChild(child.Out());
    // Walks siblings through get_nextSibling and stops as soon as the depth limit was hit anywhere
    // below.
    while (child && !too_deep_) {
      Copy(child.get(), to);
      Com<IXMLDOMNode> next;
      child->get_nextSibling(next.Out());
      child = next;
    }
  }

 private:
  void AddText(Node* parent, std::string text) {
    // Text following text is appended to it, so an expanded entity between two runs yields one
    // text node: "a &e; b" with e = "x" becomes "a x b".
    if (!parent->children.empty() && parent->children.back()->type == XmlNodeType::kText) {
      parent->children.back()->value += text;  // entity expansions join the text around them
      return;
    }
    Node* node = tree_.Make(XmlNodeType::kText);
    node->value = std::move(text);
    Attach(parent, node);
  }

  void Attach(Node* parent, Node* child) {
    // Only children are attached here; CopyAttributes links attributes itself.
    child->parent = parent;
    parent->children.push_back(child);
  }

  void Copy(IXMLDOMNode* from, Node* parent) {
    DOMNodeType type = NODE_INVALID;
    from->get_nodeType(&type);
    switch (type) {
      case NODE_ELEMENT: {
        // depth_ counts the open elements above this one: the root enters at 0, so 256 nested
        // elements are copied and the 257th sets too_deep_ and is left out.
        if (depth_ == kMaxElementDepth) {
          too_deep_ = true;
          break;
        }
        ++depth_;
        Node* element = tree_.Make(XmlNodeType::kElement);
        element->name = NodeString(from, &IXMLDOMNode::get_nodeName);
        element->uri = NodeString(from, &IXMLDOMNode::get_namespaceURI);
        Attach(parent, element);
        // Attributes come before children so that DropBlankText, here and in every descendant, can
        // read this element's xml:space.
        CopyAttributes(from, element);
        CopyChildren(from, element);
        // Blank text is judged after all children are in, so text merged from entity expansions is
        // judged as a whole.
        DropBlankText(element);
        --depth_;
        break;
      }
      case NODE_TEXT: AddText(parent, NodeValue(from)); break;
      case NODE_CDATA_SECTION: {
        Node* node = tree_.Make(XmlNodeType::kCData);
        node->value = NodeValue(from);
        Attach(parent, node);
        break;
      }
      case NODE_COMMENT: {
        Node* node = tree_.Make(XmlNodeType::kComment);
        node->value = NodeValue(from);
        Attach(parent, node);
        break;
      }
      case NODE_PROCESSING_INSTRUCTION: {
        std::string target = NodeString(from, &IXMLDOMNode::get_nodeName);
        if (target == "xml") break;  // the XML declaration, which the tree keeps apart
        Node* node = tree_.Make(XmlNodeType::kProcessingInstruction);
        node->name = std::move(target);
        node->value = NodeValue(from);
        Attach(parent, node);
        break;
      }
      case NODE_ENTITY_REFERENCE: {
        // An internal entity is expanded in place; an unresolved one stays a reference.
        Com<IXMLDOMNode> first;
        // get_firstChild returns S_OK only when there is a child; an expanded entity's children
        // are copied straight into the current parent, so the tree keeps no reference node for it.
        if (from->get_firstChild(first.Out()) == S_OK && first) {
          CopyChildren(from, parent);
          break;
        }
        // A reference without children stays as kOther with "&name;" as value, which Write
        // reproduces only when writing everything.
        Node* node = tree_.Make(XmlNodeType::kOther);
        node->name = NodeString(from, &IXMLDOMNode::get_nodeName);
        node->value = "&" + node->name + ";";
        Attach(parent, node);
        break;
      }
      default: {
        // A document type and the like, kept as markup.
        Node* node = tree_.Make(XmlNodeType::kOther);
        node->name = NodeString(from, &IXMLDOMNode::get_nodeName);
        // get_xml gives the node's own markup, such as the whole document type declaration.
        node->value = NodeString(from, &IXMLDOMNode::get_xml);
        Attach(parent, node);
      }
    }
  }

  void CopyAttributes(IXMLDOMNode* from, Node* element) {
    Com<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(from->get_attributes(attributes.Out())) || !attributes) return;
    long count = 0;
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i) {
      Com<IXMLDOMNode> item;
      if (FAILED(attributes->get_item(i, item.Out())) || !item) continue;
      std::string name = NodeString(item.get(), &IXMLDOMNode::get_nodeName);
      std::string value = NodeValue(item.get());
      // xmlns and xmlns:p attributes become declarations instead of attribute nodes: "xmlns" (5
      // characters) declares the default "", "xmlns:p" the text after the colon.
      if (name == "xmlns" || name.starts_with("xmlns:")) {
        element->declarations.emplace_back(name.size() > 5 ? name.substr(6) : "",
                                           std::move(value));
        continue;
      }
      Node* attribute = tree_.Make(XmlNodeType::kAttribute);
      attribute->name = std::move(name);
      attribute->value = std::move(value);
      attribute->uri = NodeString(item.get(), &IXMLDOMNode::get_namespaceURI);
      // The parent link lets ScopeAbove and KeepsBlankText walk up from the attribute's element.
      attribute->parent = element;
      element->attributes.push_back(attribute);
    }
  }

  void DropBlankText(Node* element) {
    // Only direct children are dropped here; deeper elements ran this themselves while being
    // copied.
    if (KeepsBlankText(element)) return;
    std::erase_if(element->children, [](const Node* child) {
      return child->type == XmlNodeType::kText && IsBlank(child->value);
    });
  }

  XmlTree& tree_;
  int depth_ = 0;
  bool too_deep_ = false;
};

// The number in the message is kMaxElementDepth.
const char kTooDeep[] = "elements are nested more than 256 deep";

// Exactly one side carries the outcome: tree on success, error otherwise.
struct ParseResult {
  std::shared_ptr<XmlTree> tree;
  XmlParseError error;
};

// The XML declaration at the start of a text: whether there is one, and its standalone value.
void ReadDeclaration(std::string_view text, XmlTree& tree) {
  // A UTF-8 byte order mark is skipped, and "<?xml" must be followed by whitespace, so
  // "<?xml-stylesheet" is not taken for a declaration.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("<?xml") || text.size() < 6 || !std::isspace(
          static_cast<unsigned char>(text[5]))) {
    return;
  }
  // The search stops at "?>"; without one the rest of the text is searched.
  std::string_view declaration = text.substr(0, text.find("?>"));
  tree.declaration = true;
  size_t standalone = declaration.find("standalone");
  if (standalone == std::string_view::npos) return;
  // Either quote may open the value and the same one must close it: standalone='yes' gives "yes".
  size_t quote = declaration.find_first_of("\"'", standalone);
  if (quote == std::string_view::npos) return;
  size_t end = declaration.find(declaration[quote], quote + 1);
  if (end != std::string_view::npos) {
    tree.standalone = std::string(declaration.substr(quote + 1, end - quote - 1));
  }
}

// UTF-16 is recognised by its byte order mark or by "<?" in either byte order.
enum class Utf16 { kNo, kLittleEndian, kBigEndian };

Utf16 Utf16Kind(std::string_view bytes) {
  // Without a byte order mark, the first two characters "<?" decide: "<\0?\0" is little-endian,
  // "\0<\0?" big-endian.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with(std::string_view("<\0?\0", 4))) {
    return Utf16::kLittleEndian;
  }
  if (bytes.starts_with("\xFE\xFF") || bytes.starts_with(std::string_view("\0<\0?", 4))) {
    return Utf16::kBigEndian;
  }
  return Utf16::kNo;
}

// The markup of bytes as text: UTF-16 decoded, other encodings (which keep markup in ASCII)
// as they are.
std::string MarkupText(std::string_view bytes) {
  Utf16 kind = Utf16Kind(bytes);
  if (kind == Utf16::kNo) return std::string(bytes);
  bool big_endian = kind == Utf16::kBigEndian;
  std::wstring wide;
  // The byte order mark is skipped, each pair of bytes becomes one UTF-16 unit in the byte order
  // found, and a trailing odd byte is dropped.
  for (size_t i = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ? 2 : 0;
       i + 1 < bytes.size(); i += 2) {
    auto low = static_cast<unsigned char>(bytes[i + (big_endian ? 1 : 0)]);
    auto high = static_cast<unsigned char>(bytes[i + (big_endian ? 0 : 1)]);
    wide.push_back(static_cast<wchar_t>(low | (high << 8)));
  }
  return Utf8(wide);
}

// ---------------------------------------------------------------------------------------------
// Entity expansion. MSXML 3 expands internal entities without a bound, so a few bytes of
// declarations could expand to gigabytes ("billion laughs", or one large entity referenced
// many times). Before parsing, the engine adds up what the references of a document expand to
// and refuses it when that exceeds kMaxEntityExpansion and ten times the document's size.

constexpr size_t kMaxEntityExpansion = size_t{10} << 20;

// The general entities declared in a text: name and literal value.
std::map<std::string, std::string, std::less<>> DeclaredEntities(std::string_view text) {
  // A scan of the text, not a parse: each "<!ENTITY" must be followed by a name and a quoted
  // literal. Parameter entities ('%') and external ones, with no quote after the name, are
  // skipped; an unterminated name or literal ends the scan. emplace keeps the first declaration of
  // a repeated name, which is the one XML binds.
  std::map<std::string, std::string, std::less<>> entities;
  for (size_t at = text.find("<!ENTITY"); at != std::string_view::npos;
       at = text.find("<!ENTITY", at + 8)) {
    size_t name_start = text.find_first_not_of(" \t\r\n", at + 8);
    if (name_start == std::string_view::npos || text[name_start] == '%') continue;
    size_t name_end = text.find_first_of(" \t\r\n", name_start);
    if (name_end == std::string_view::npos) break;
    size_t quote = text.find_first_not_of(" \t\r\n", name_end);
    if (quote == std::string_view::npos || (text[quote] != '"' && text[quote] != '\'')) continue;
    size_t end = text.find(text[quote], quote + 1);
    if (end == std::string_view::npos) break;
    entities.emplace(std::string(text.substr(name_start, name_end - name_start)),
                     std::string(text.substr(quote + 1, end - quote - 1)));
  }
  return entities;
}

// The size that the references in `text` expand to, each entity's size computed once;
// saturates instead of overflowing.
class ExpansionCounter {
 public:
  // entities_ is a reference, so the map must outlive the counter; ExcessiveExpansion keeps both
  // in one scope.
  explicit ExpansionCounter(const std::map<std::string, std::string, std::less<>>& entities)
      : entities_(entities) {}

  size_t Of(std::string_view text, int depth = 0) {
    size_t total = 0;
    // Each "&...;" adds the size of the named entity. With a = "xxxx" and b = "&a;&a;&a;", b
    // counts 9 + 3 × 4 = 21, so "&b;&b;" adds 42. An '&' without a later ';' ends the scan.
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
      size_t end = text.find(';', at);
      if (end == std::string_view::npos) break;
      total = Add(total, Entity(text.substr(at + 1, end - at - 1), depth));
    }
    return total;
  }

 private:
  // Saturating addition: a sum that would pass SIZE_MAX stays at SIZE_MAX, so SIZE_MAX anywhere
  // below forces a refusal.
  static size_t Add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

  size_t Entity(std::string_view name, int depth) {
    auto entity = entities_.find(name);
    if (entity == entities_.end()) return 0;  // character and predefined references
    // Each entity's size is computed once and reused, so entities that reference others many times
    // over are not walked once per reference.
    if (auto known = sizes_.find(entity->first); known != sizes_.end()) return known->second;
    if (depth > 40) return SIZE_MAX;  // a cycle, which MSXML refuses anyway
    // An entity's size is its literal length plus what the references inside it expand to.
    size_t size = Add(entity->second.size(), Of(entity->second, depth + 1));
    sizes_[entity->first] = size;
    return size;
  }

  const std::map<std::string, std::string, std::less<>>& entities_;
  std::map<std::string, size_t> sizes_;
};

// Why the entities of a document are refused, or "".
std::string ExcessiveExpansion(std::string_view text) {
  // A text without any entity declaration is accepted without counting.
  if (text.find("<!ENTITY") == std::string_view::npos) return std::string();
  auto entities = DeclaredEntities(text);
  // The whole text is scanned, declarations included, so references written inside entity values
  // count as well.
  size_t expanded = ExpansionCounter(entities).Of(text);
  // The limit is the larger of 10 << 20 = 10,485,760 bytes and ten times the text's length,
  // saturating at SIZE_MAX when ten times would overflow: a 200,000-byte document may expand to
  // 10,485,760 bytes, a 3,000,000-byte one to 30,000,000.
  size_t limit = std::max(kMaxEntityExpansion, text.size() / 10 > SIZE_MAX / 100
                                                   ? SIZE_MAX
                                                   : text.size() * 10);
  if (expanded <= limit) return std::string();
  return "the document's entities expand to more than " + std::to_string(limit) + " bytes";
}

// Parses with MSXML from text (a BSTR) or bytes (an array of bytes, whose encoding MSXML
// detects), then copies the DOM into a new tree.
ParseResult ParseWithMsxml(const VARIANT* bytes, const std::wstring* text) {
  ParseResult result;
  Com<IXMLDOMDocument2> document = NewMsxmlDocument();
  if (!document) {
    result.error = XmlParseError{static_cast<int32_t>(E_FAIL), "the XML engine is not available",
                                 0};
    return result;
  }
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (text != nullptr) {
    Bstr markup(*text);
    // Success is read from `loaded` alone, not from the HRESULTs, so a loaded flag left at
    // VARIANT_FALSE is the failure signal.
    document->loadXML(markup.get(), &loaded);
  } else {
    document->load(*bytes, &loaded);
  }
  if (loaded != VARIANT_TRUE) {
    Com<IXMLDOMParseError> error;
    long code = 0;
    long line = 0;
    Bstr reason;
    if (SUCCEEDED(document->get_parseError(error.Out())) && error) {
      // A zero code becomes E_FAIL below, so the error code is never zero; an empty reason gets a
      // fixed message.
      error->get_errorCode(&code);
      error->get_line(&line);
      error->get_reason(reason.Out());
    }
    std::string why = WithoutTrailingBreaks(Utf8(reason.view()));
    result.error = XmlParseError{code != 0 ? static_cast<int32_t>(code) : static_cast<int32_t>(E_FAIL),
                                 why.empty() ? "the document could not be parsed" : why,
                                 static_cast<int32_t>(line)};
    return result;
  }
  auto tree = std::make_shared<XmlTree>();
  TreeBuilder builder(*tree);
  builder.CopyDocument(document.get(), tree->document);
  // A document that MSXML accepted is still refused when its copy went past the depth limit.
  if (builder.too_deep()) {
    result.error = XmlParseError{static_cast<int32_t>(E_FAIL), kTooDeep, 0};
    return result;
  }
  result.tree = std::move(tree);
  return result;
}

// The text without the encoding of its XML declaration: text in memory is decoded already.
std::wstring WithoutEncodingDeclaration(std::wstring text) {
  // <?xml version="1.0" encoding="ISO-8859-1"?> becomes <?xml version="1.0"?>: the spaces before
  // "encoding" and everything through the closing quote go. An encoding found only after "?>" is
  // left alone.
  if (!text.starts_with(L"<?xml")) return text;
  size_t end = text.find(L"?>");
  size_t encoding = text.find(L"encoding", 5);
  if (end == std::wstring::npos || encoding == std::wstring::npos || encoding > end) return text;
  size_t quote = text.find_first_of(L"\"'", encoding);
  if (quote == std::wstring::npos || quote > end) return text;
  size_t close = text.find(text[quote], quote + 1);
  if (close == std::wstring::npos || close > end) return text;
  size_t start = encoding;
  while (start > 0 && text[start - 1] == L' ') --start;
  text.erase(start, close + 1 - start);
  return text;
}

ParseResult Refused(const std::string& reason) {
  return ParseResult{nullptr, XmlParseError{static_cast<int32_t>(E_FAIL), reason, 0}};
}

ParseResult ParseText(const std::string& text) {
  // The entity check runs on the UTF-8 text before conversion, and the declaration is read from
  // that text, as the wide copy lost its encoding.
  if (std::string refusal = ExcessiveExpansion(text); !refusal.empty()) return Refused(refusal);
  std::wstring wide = WithoutEncodingDeclaration(Wide(text));
  ParseResult result = ParseWithMsxml(nullptr, &wide);
  if (result.tree) ReadDeclaration(text, *result.tree);
  return result;
}

ParseResult ParseBytes(std::string_view bytes) {
  // UTF-16 bytes are decoded first so that the text searches of the entity check work; other
  // encodings are searched as bytes.
  std::string refusal = Utf16Kind(bytes) == Utf16::kNo ? ExcessiveExpansion(bytes)
                                                       : ExcessiveExpansion(MarkupText(bytes));
  if (!refusal.empty()) return Refused(refusal);
  Variant array;
  // Handing MSXML the raw bytes as an array of VT_UI1 leaves detecting the encoding to it.
  SAFEARRAY* safe_array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (safe_array == nullptr) {
    return ParseResult{nullptr, XmlParseError{static_cast<int32_t>(E_OUTOFMEMORY),
                                              "out of memory", 0}};
  }
  void* data = nullptr;
  SafeArrayAccessData(safe_array, &data);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(safe_array);
  // Once parray is stored, array's VariantClear destroys the SAFEARRAY at the end of the scope.
  array.value.vt = VT_ARRAY | VT_UI1;
  array.value.parray = safe_array;
  ParseResult result = ParseWithMsxml(&array.value, nullptr);
  // Only the first 512 bytes are decoded to look for the declaration at the start.
  if (result.tree) ReadDeclaration(MarkupText(bytes.substr(0, 512)), *result.tree);
  return result;
}

XmlParseError TooLarge(size_t size, size_t limit) {
  return XmlParseError{static_cast<int32_t>(E_OUTOFMEMORY), DocumentTooLargeReason(size, limit),
                       0};
}

// ---------------------------------------------------------------------------------------------
// Queries on the mirror.

// "/node()[2]/node()[1]": where a node of the tree is in its MSXML copy; empty for a node that
// is not part of its document.
std::wstring PathInMirror(const Node* node) {
  // Built from the node upwards: each step is the 1-based position among the siblings that count,
  // as kOther nodes are absent from the mirror's markup. With a document type, a comment and the
  // root element at the top, the root gives "/node()[2]" and its attribute id
  // "/node()[2]/@*[name()='id']".
  std::wstring path;
  const Node* at = node;
  if (at->type == XmlNodeType::kAttribute) {
    path = L"/@*[name()='" + Wide(at->name) + L"']";
    at = at->parent;
    // A detached attribute has no element and so no path.
    if (at == nullptr) return std::wstring();
  }
  while (at->parent != nullptr) {
    size_t position = 1;
    for (const Node* sibling : at->parent->children) {
      if (sibling == at) break;
      if (CountsForXPath(sibling)) ++position;
    }
    path = L"/node()[" + std::to_wstring(position) + L"]" + path;
    at = at->parent;
  }
  // Reaching the top without meeting the document means the node, or an ancestor of it, is
  // detached.
  if (at->type != XmlNodeType::kDocument) return std::wstring();
  return path.empty() ? L"/" : path;
}

// The node of the tree that an MSXML node of the mirror stands for.
Node* FindInTree(XmlTree& tree, IXMLDOMNode* found) {
  DOMNodeType type = NODE_INVALID;
  found->get_nodeType(&type);
  if (type == NODE_DOCUMENT) return tree.document;
  // An attribute is found through its element (the ".." step) and then by qualified name among
  // that element's attributes.
  if (type == NODE_ATTRIBUTE) {
    Com<IXMLDOMNode> owner;
    Bstr parent_step(L"..");
    if (found->selectSingleNode(parent_step.get(), owner.Out()) != S_OK || !owner) return nullptr;
    Node* element = FindInTree(tree, owner.get());
    if (element == nullptr) return nullptr;
    std::string name = NodeString(found, &IXMLDOMNode::get_nodeName);
    for (Node* attribute : element->attributes) {
      if (attribute->name == name) return attribute;
    }
    return nullptr;
  }
  // For other nodes, the number of preceding siblings in the mirror is the 0-based position among
  // the tree's children that count; the parent is found the same way, recursively up to the
  // document. Two preceding siblings select the third counted child.
  Com<IXMLDOMNodeList> before;
  Bstr siblings(L"preceding-sibling::node()");
  long position = 0;
  if (FAILED(found->selectNodes(siblings.get(), before.Out())) || !before ||
      FAILED(before->get_length(&position))) {
    return nullptr;
  }
  Com<IXMLDOMNode> parent;
  // get_parentNode gives S_FALSE when there is no parent, which also ends the search.
  if (found->get_parentNode(parent.Out()) != S_OK || !parent) return nullptr;
  Node* in_tree = FindInTree(tree, parent.get());
  if (in_tree == nullptr) return nullptr;
  for (Node* child : in_tree->children) {
    if (!CountsForXPath(child)) continue;
    if (position-- == 0) return child;
  }
  return nullptr;
}

std::vector<Node*> Evaluate(XmlTree& tree, const Node* context, const std::string& query,
                            size_t limit, std::string* error) {
  auto refuse = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::vector<Node*>();
  };
  // An empty query is refused before MSXML sees it.
  if (query.empty()) return refuse("the query is empty");
  if (std::none_of(tree.document->children.begin(), tree.document->children.end(),
                   [](const Node* child) { return child->type == XmlNodeType::kElement; })) {
    // MSXML cannot hold a copy of a document without root element; nothing can match there.
    if (error != nullptr) error->clear();
    return std::vector<Node*>();
  }
  std::string mirror_error;
  // Mirror rebuilds the copy only when the tree changed since the last build, and hands back its
  // own reference, so this copy stays usable while another thread rebuilds.
  Com<IXMLDOMDocument2> mirror = tree.Mirror(&mirror_error);
  if (!mirror) return refuse(mirror_error);
  std::wstring path = PathInMirror(context);
  if (path.empty()) return refuse("the context node is not part of its document");
  Com<IXMLDOMNode> start;
  Bstr path_text(path);
  // selectSingleNode gives S_FALSE when nothing matches, so only S_OK with a node counts.
  if (mirror->selectSingleNode(path_text.get(), start.Out()) != S_OK || !start) {
    return refuse("the context node is not part of its document");
  }
  Com<IXMLDOMNodeList> list;
  Bstr query_text(Wide(query));
  // The query runs from the context node's copy, so relative paths start where they would in the
  // tree.
  if (FAILED(start->selectNodes(query_text.get(), list.Out())) || !list) {
    return refuse(ComErrorText("the query is not valid XPath"));
  }
  long length = 0;
  if (FAILED(list->get_length(&length))) {
    return refuse(ComErrorText("the query could not be evaluated"));
  }
  std::vector<Node*> found;
  // Items that cannot be placed in the tree are skipped and do not count against limit.
  for (long i = 0; i < length && found.size() < limit; ++i) {
    Com<IXMLDOMNode> item;
    if (FAILED(list->get_item(i, item.Out())) || !item) continue;
    if (Node* node = FindInTree(tree, item.get())) found.push_back(node);
  }
  if (error != nullptr) error->clear();
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace detail {

// Runs under the mutex, so threads querying at once build at most one copy per version. The copy
// is the tree written by MarkupForMsxml and parsed again into a document with the fixed settings
// of NewMsxmlDocument.
Com<IXMLDOMDocument2> XmlTree::Mirror(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t current = version.load(std::memory_order_relaxed);
  // A copy for the current version is reused; returning it copy-constructs a Com, which gives the
  // caller its own reference.
  if (mirror && mirror_version == current) return mirror;
  // The stale copy goes before building, so a failed build leaves no mirror and the next call
  // tries again.
  mirror.Reset();
  Com<IXMLDOMDocument2> copy = NewMsxmlDocument();
  if (!copy) {
    *error = "the XML engine is not available";
    return copy;
  }
  Bstr markup(MarkupForMsxml(document));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(copy->loadXML(markup.get(), &loaded)) || loaded != VARIANT_TRUE) {
    // A document without root element cannot be copied; there is nothing to select then.
    Com<IXMLDOMParseError> parse_error;
    Bstr reason;
    if (SUCCEEDED(copy->get_parseError(parse_error.Out())) && parse_error) {
      parse_error->get_reason(reason.Out());
    }
    *error = "the document cannot be queried: " + WithoutTrailingBreaks(Utf8(reason.view()));
    return Com<IXMLDOMDocument2>();
  }
  // Stamped with the version read at the start: a change made meanwhile has moved version past it,
  // so the next call rebuilds.
  mirror = copy;
  mirror_version = current;
  return mirror;
}

// Called with mutex held, from Match. An index of the same kind and attribute is reused; otherwise
// the whole tree is indexed once and kept until Changed drops it.
const ChildIndex& XmlTree::Index(bool by_attribute, std::string_view attribute) {
  for (const auto& index : indexes) {
    if (index->by_attribute == by_attribute && (!by_attribute || index->attribute == attribute)) {
      return *index;
    }
  }
  auto built = std::make_unique<ChildIndex>();
  built->by_attribute = by_attribute;
  built->attribute = std::string(attribute);
  std::vector<Node*> pending{document};
  // Preorder, so that each parent's list is in document order.
  while (!pending.empty()) {
    // A stack walk without recursion: children are pushed in reverse so that the first child is
    // popped first.
    Node* parent = pending.back();
    pending.pop_back();
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
      if ((*it)->type == XmlNodeType::kElement) pending.push_back(*it);
    }
    for (Node* child : parent->children) {
      // Only elements without a namespace are indexed, so a path step never matches an element
      // that has one.
      if (child->type != XmlNodeType::kElement || !child->uri.empty()) continue;
      if (!by_attribute) {
        built->entries[ChildIndex::Key(parent, child->name, {})].push_back(child);
        continue;
      }
      // An element is listed under the value of its first attribute of that name; elements without
      // one are not listed.
      for (const Node* item : child->attributes) {
        if (item->name == attribute) {
          built->entries[ChildIndex::Key(parent, child->name, item->value)].push_back(child);
          break;
        }
      }
    }
  }
  indexes.push_back(std::move(built));
  return *indexes.back();
}

bool PassesTest(const Node* element, const XmlAttributeTest& test) {
  // Exact comparison of qualified name and value.
  return std::any_of(element->attributes.begin(), element->attributes.end(),
                     [&](const Node* attribute) {
                       return attribute->name == test.name && attribute->value == test.value;
                     });
}

// Depth first in document order, so the first complete match is the first node of the XPath
// result. Called with `mutex` held.
Node* XmlTree::Match(std::span<const XmlPathStep> steps, size_t at, Node* parent) {
  // Each step picks candidates among parent's child elements by name and by its first attribute
  // test, then checks the other tests. On the last step the first passing candidate is the result;
  // otherwise the search recurses into it and falls back to the next candidate on a dead end.
  const XmlPathStep& step = steps[at];
  bool by_attribute = !step.tests.empty();
  const std::vector<Node*>* candidates = nullptr;
  std::vector<Node*> children;
  // A top step without tests scans the document's children directly, with the same rule as the
  // index that namespaced elements never match.
  if (!by_attribute && parent == document) {
    for (Node* child : parent->children) {
      if (child->type == XmlNodeType::kElement && child->uri.empty() &&
          child->name == step.element) {
        children.push_back(child);
      }
    }
    candidates = &children;
  } else {
    const ChildIndex& index =
        Index(by_attribute, by_attribute ? step.tests.front().name : std::string_view());
    auto found = index.entries.find(ChildIndex::Key(
        parent, step.element, by_attribute ? step.tests.front().value : std::string_view()));
    // No entry means no child of this parent has that name, or that name with that value.
    if (found == index.entries.end()) return nullptr;
    candidates = &found->second;
  }
  for (Node* node : *candidates) {
    bool passes = true;
    // Test 0 was applied by the index lookup, so checking starts at 1.
    for (size_t t = 1; t < step.tests.size() && passes; ++t) {
      passes = PassesTest(node, step.tests[t]);
    }
    if (!passes) continue;
    if (at + 1 == steps.size()) return node;
    if (Node* found = Match(steps, at + 1, node)) return found;
  }
  return nullptr;
}

}  // namespace detail

namespace {

// ---------------------------------------------------------------------------------------------
// Stylesheets.

constexpr std::string_view kXsltNamespace = "http://www.w3.org/1999/XSL/Transform";

bool IsXsl(const Node* node, std::string_view local) {
  // An element of the XSLT namespace with the given local name, whatever its prefix.
  return node->type == XmlNodeType::kElement && node->uri == kXsltNamespace &&
         LocalName(node->name) == local;
}

// The prefixes that a stylesheet element declares as extension element prefixes.
void AddExtensionPrefixes(const Node* element, std::vector<std::string>& prefixes) {
  for (const Node* attribute : element->attributes) {
    // Two forms count: an unprefixed extension-element-prefixes on an XSLT element, and an
    // XSLT-namespaced one on any other element. The value is split on whitespace: "a b" adds "a"
    // and "b".
    bool on_stylesheet = attribute->name == "extension-element-prefixes" && element->uri == kXsltNamespace;
    bool on_literal = LocalName(attribute->name) == "extension-element-prefixes" &&
                      attribute->uri == kXsltNamespace;
    if (!on_stylesheet && !on_literal) continue;
    std::istringstream words(attribute->value);
    for (std::string word; words >> word;) prefixes.push_back(word);
  }
}

bool IsNetworkUrl(std::string_view location) {
  return location.find("://") != std::string_view::npos && !location.starts_with("file://");
}

// A call of document() in an expression whose argument is not a literal local location: MSXML
// would fetch whatever it names, the network included.
bool HasOpenDocumentCall(std::string_view expression) {
  // Checks every "document(" in the text: after spaces the argument must start with a quote, and
  // the literal up to the matching quote must not be a network location. document('a.xml') passes,
  // document($name) and document(concat('a','b')) are refused, and my-document(x) is skipped.
  for (size_t at = expression.find("document("); at != std::string_view::npos;
       at = expression.find("document(", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(expression[at - 1])) ||
                   expression[at - 1] == '-' || expression[at - 1] == ':')) {
      continue;  // another function whose name ends so
    }
    size_t start = expression.find_first_not_of(' ', at + 9);
    // A call with nothing after it is refused.
    if (start == std::string_view::npos) return true;
    char quote = expression[start];
    if (quote != '\'' && quote != '"') return true;
    // An unclosed literal is refused too.
    size_t end = expression.find(quote, start + 1);
    if (end == std::string_view::npos ||
        IsNetworkUrl(expression.substr(start + 1, end - start - 1))) {
      return true;
    }
  }
  return false;
}

// Why a stylesheet is refused before MSXML sees it, or "". MSXML 3 would fetch an xsl:import,
// an xsl:include or a document() over the network, and the MSXML of Wine runs extension
// elements that write files (xsl:document and the like); MSXML 3 itself has none that a
// stylesheet may use.
std::string StylesheetRefusal(const Node* node, std::vector<std::string>& prefixes) {
  // Only elements are checked; text and other nodes pass.
  if (node->type != XmlNodeType::kElement) return std::string();
  // prefixes works as a stack of the extension prefixes in scope: this element's are added here
  // and cut back to `known` on every return, so siblings and ancestors never see them.
  size_t known = prefixes.size();
  AddExtensionPrefixes(node, prefixes);
  std::string refusal;
  for (const Node* attribute : node->attributes) {
    // Every attribute value is checked, select expressions and attribute value templates alike;
    // the message names the last value that fails.
    if (HasOpenDocumentCall(attribute->value)) {
      refusal = "document() may only name a local file by a literal: " + attribute->value;
    }
  }
  // xsl:document, or any element whose prefix was made an extension prefix on it or an ancestor.
  bool extension = IsXsl(node, "document") ||
                   std::find(prefixes.begin(), prefixes.end(), PrefixOf(node->name)) != prefixes.end();
  if (!refusal.empty()) {
    prefixes.resize(known);
    return refusal;
  }
  // xsl:import and xsl:include are judged only by their href and never count as extension
  // elements.
  if (IsXsl(node, "import") || IsXsl(node, "include")) {
    const Node* href = nullptr;
    for (const Node* attribute : node->attributes) {
      if (attribute->name == "href") href = attribute;
    }
    if (href != nullptr && IsNetworkUrl(href->value)) {
      refusal = "only local files can be imported or included: " + href->value;
    }
  } else if (extension) {
    refusal = "extension elements are not supported: " + node->name;
  }
  // Children are checked in order until the first refusal.
  for (size_t i = 0; i < node->children.size() && refusal.empty(); ++i) {
    refusal = StylesheetRefusal(node->children[i], prefixes);
  }
  prefixes.resize(known);
  return refusal;
}

// A stylesheet is an xsl:stylesheet or xsl:transform element, or a literal result element
// with xsl:version.
bool IsStylesheet(const Node* top) {
  if (IsXsl(top, "stylesheet") || IsXsl(top, "transform")) return true;
  return std::any_of(top->attributes.begin(), top->attributes.end(), [](const Node* attribute) {
    return LocalName(attribute->name) == "version" && attribute->uri == kXsltNamespace;
  });
}

// "file: reason", or the reason alone when the stylesheet has no file.
std::string Located(const std::string& url, const std::string& reason) {
  return url.empty() ? reason : url + ": " + reason;
}

}  // namespace

namespace detail {

// Compiles the stylesheet held by node, where the document node stands for its root element, and
// caches the outcome by node and version, failures included, so a failing stylesheet is not
// retried until the tree changes or another node is compiled. The tree caches one outcome at a
// time.
std::shared_ptr<const CompiledStylesheet> XmlTree::Compile(Node* node) {
  // Held while compiling, so that threads meeting a new stylesheet at once compile it once.
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t current = version.load(std::memory_order_relaxed);
  if (compiled && compiled_node == node && compiled_version == current) return compiled;

  auto result = std::make_shared<CompiledStylesheet>();
  result->url = url;
  Node* root = nullptr;
  // The last element child of the document becomes the root.
  for (Node* child : document->children) {
    if (child->type == XmlNodeType::kElement) root = child;
  }
  const Node* top = node->type == XmlNodeType::kDocument ? root : node;
  Com<IXMLDOMDocument2> source = NewMsxmlDocument();
  std::vector<std::string> prefixes;
  // The refusal is worked out first but reported only after the emptiness and stylesheet checks.
  std::string refusal = top != nullptr ? StylesheetRefusal(top, prefixes) : std::string();
  if (top == nullptr || top->type != XmlNodeType::kElement) {
    result->error = "the stylesheet is empty";
  } else if (!IsStylesheet(top)) {
    result->error = Located(url, "the document is no XSLT 1.0 stylesheet: its root element is " +
                                     top->name + (top->uri.empty() ? "" : " of " + top->uri));
  } else if (!refusal.empty()) {
    result->error = Located(url, refusal);
  } else if (!source) {
    result->error = "the XML engine is not available";
  } else {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The file is read only for the root of a tree unchanged since it was loaded from a file;
    // after any change, or for a nested element, the file would not hold this stylesheet.
    if (top == root && !url.empty() && current == loaded_version) {
      // From its file, so that imports and includes are found beside it.
      Variant location;
      location.value.vt = VT_BSTR;
      location.value.bstrVal = SysAllocString(Wide(url).c_str());
      source->load(location.value, &loaded);
    }
    // Any other case, or a failed file load, parses the markup of the node instead.
    if (loaded != VARIANT_TRUE) {
      Bstr markup(MarkupForMsxml(top));
      source->loadXML(markup.get(), &loaded);
    }
    Com<IXSLTemplate> stylesheet;
    if (loaded != VARIANT_TRUE) {
      result->error = Located(url, "the stylesheet could not be read");
    } else if (FAILED(CoCreateInstance(kXslTemplate30, nullptr, CLSCTX_INPROC_SERVER,
                                       kIidXslTemplate, stylesheet.OutVoid()))) {
      result->error = "the XSLT processor is not available";
    } else if (FAILED(stylesheet->putref_stylesheet(source.get()))) {
      result->error = Located(url, ComErrorText("the stylesheet could not be compiled"));
    } else {
      result->stylesheet = stylesheet;
    }
  }
  // Stored whatever the outcome, together with its key.
  compiled = result;
  compiled_node = node;
  compiled_version = current;
  return compiled;
}

}  // namespace detail

namespace {

// The tree of a transform's text output: a document, or top-level content without one root
// element (kept below the document node as it came).
std::shared_ptr<XmlTree> ResultTree(std::wstring_view output, std::string* error) {
  // A leading declaration is cut off and only recorded in tree->declaration; without a closing
  // "?>" nothing of the output is kept.
  bool declaration = output.starts_with(L"<?xml");
  if (declaration) {
    size_t end = output.find(L"?>");
    output.remove_prefix(end == std::wstring_view::npos ? output.size() : end + 2);
  }
  std::wstring body(output);
  auto tree = std::make_shared<XmlTree>();
  tree->declaration = declaration;
  // Output with nothing but whitespace gives an empty document, which is a success.
  if (body.find_first_not_of(L" \t\r\n") == std::wstring::npos) return tree;
  Com<IXMLDOMDocument2> document = NewMsxmlDocument();
  if (!document) {
    *error = "the XML engine is not available";
    return nullptr;
  }
  VARIANT_BOOL loaded = VARIANT_FALSE;
  Bstr markup(body);
  document->loadXML(markup.get(), &loaded);
  TreeBuilder builder(*tree);
  // Output that forms one document is copied as it is.
  if (loaded == VARIANT_TRUE) {
    builder.CopyDocument(document.get(), tree->document);
    if (!builder.too_deep()) return tree;
    *error = std::string("the result of the transformation: ") + kTooDeep;
    return nullptr;
  }
  // Text or several elements at the top: read inside a wrapper, which is then left out.
  Bstr wrapped(L"<w>" + body + L"</w>");
  // Text or several top elements do not load as a document, so the body is wrapped in <w>…</w> and
  // only the wrapper's children are copied, straight below the document node: "a<b/>c" gives the
  // text "a", the element b and the text "c".
  document->loadXML(wrapped.get(), &loaded);
  Com<IXMLDOMElement> wrapper;
  if (loaded != VARIANT_TRUE || FAILED(document->get_documentElement(wrapper.Out())) ||
      !wrapper) {
    *error = "the result of the transformation could not be read";
    return nullptr;
  }
  builder.CopyChildren(wrapper.get(), tree->document);
  if (builder.too_deep()) {
    *error = std::string("the result of the transformation: ") + kTooDeep;
    return nullptr;
  }
  for (Node* child : tree->document->children) child->parent = tree->document;
  // Top-level text that is only whitespace is dropped; other top-level text stays.
  std::erase_if(tree->document->children, [](const Node* child) {
    return child->type == XmlNodeType::kText && IsBlank(child->value);
  });
  return tree;
}

Node* AttributeNamed(const Node* element, const std::string& name) {
  // A null or non-element node has no attributes; names are compared as qualified names.
  if (element == nullptr || element->type != XmlNodeType::kElement) return nullptr;
  for (Node* attribute : element->attributes) {
    if (attribute->name == name) return attribute;
  }
  return nullptr;
}

void Detach(Node* node) {
  // Removes the node from its parent's attributes or children, chosen by its type, and clears the
  // link; the tree keeps owning the node.
  Node* parent = node->parent;
  if (parent == nullptr) return;
  auto& list = node->type == XmlNodeType::kAttribute ? parent->attributes : parent->children;
  std::erase(list, node);
  node->parent = nullptr;
}

bool IsAncestorOrSelf(const Node* candidate, const Node* node) {
  // True when candidate is node itself or one of its ancestors; AppendChild uses it to refuse
  // moves that would make a cycle.
  for (const Node* at = node; at != nullptr; at = at->parent) {
    if (at == candidate) return true;
  }
  return false;
}

// A deep copy of a node of another tree into `tree`.
Node* CopyInto(XmlTree& tree, const Node* from) {
  // Copies attributes and children recursively, setting their parent links; the top copy's parent
  // stays null until the caller attaches it.
  Node* copy = tree.Make(from->type);
  copy->name = from->name;
  copy->value = from->value;
  copy->uri = from->uri;
  copy->declarations = from->declarations;
  for (const Node* attribute : from->attributes) {
    Node* attribute_copy = CopyInto(tree, attribute);
    attribute_copy->parent = copy;
    copy->attributes.push_back(attribute_copy);
  }
  for (const Node* child : from->children) {
    Node* child_copy = CopyInto(tree, child);
    child_copy->parent = copy;
    copy->children.push_back(child_copy);
  }
  return copy;
}

void AppendText(const Node* node, std::string& out) {
  // Concatenates the values of descendants in document order, skipping comments and PIs inside
  // elements and documents, and kOther nodes such as entity references. On any other node, a
  // comment included, the text is the node's own value.
  switch (node->type) {
    case XmlNodeType::kElement:
    case XmlNodeType::kDocument:
      for (const Node* child : node->children) {
        if (child->type != XmlNodeType::kComment &&
            child->type != XmlNodeType::kProcessingInstruction) {
          AppendText(child, out);
        }
      }
      break;
    case XmlNodeType::kOther: break;
    default: out += node->value;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// XmlNode

bool XmlEngineAvailable() {
  // The probe runs once per process, while ComReady runs on every call, as each thread must join
  // COM itself.
  static const bool available = [] {
    Com<IXMLDOMDocument2> probe = NewMsxmlDocument();
    return static_cast<bool>(probe);
  }();
  return available && ComReady();
}

XmlNodeType XmlNode::Type() const {
  // An empty handle reports kOther.
  return node_ != nullptr ? static_cast<Node*>(node_)->type : XmlNodeType::kOther;
}

std::string XmlNode::Name() const {
  auto* node = static_cast<Node*>(node_);
  if (node == nullptr) return std::string();
  // Text, CDATA, comment and document nodes get fixed DOM names; elements and attributes give
  // their qualified name, PIs their target, kOther nodes the name kept for them.
  switch (node->type) {
    case XmlNodeType::kText: return "#text";
    case XmlNodeType::kCData: return "#cdata-section";
    case XmlNodeType::kComment: return "#comment";
    case XmlNodeType::kDocument: return "#document";
    default: return node->name;
  }
}

std::string XmlNode::Text() const {
  std::string text;
  if (node_ != nullptr) AppendText(static_cast<Node*>(node_), text);
  return text;
}

std::string XmlNode::Value() const {
  auto* node = static_cast<Node*>(node_);
  if (node == nullptr) return std::string();
  // Elements, documents and kOther nodes have no value and give an empty string.
  switch (node->type) {
    case XmlNodeType::kAttribute:
    case XmlNodeType::kText:
    case XmlNodeType::kCData:
    case XmlNodeType::kComment:
    case XmlNodeType::kProcessingInstruction: return node->value;
    default: return std::string();
  }
}

bool XmlNode::SetValue(const std::string& value) {
  auto* node = static_cast<Node*>(node_);
  if (node == nullptr) return false;
  // The same node kinds as Value: only nodes that have a value can take one.
  switch (node->type) {
    case XmlNodeType::kAttribute:
    case XmlNodeType::kText:
    case XmlNodeType::kCData:
    case XmlNodeType::kComment:
    case XmlNodeType::kProcessingInstruction: break;
    default: return false;
  }
  node->value = value;
  // A new attribute value drops only the indexes keyed on that attribute's name; other values
  // touch no index.
  tree_->Changed(false, node->type == XmlNodeType::kAttribute ? &node->name : nullptr);
  return true;
}

XmlNode XmlNode::Parent() const {
  auto* node = static_cast<Node*>(node_);
  // Attributes report no parent, as in the DOM, although the node keeps its element internally.
  if (node == nullptr || node->type == XmlNodeType::kAttribute) return XmlNode();
  return XmlTree::Wrap(tree_, node->parent);
}

XmlNode XmlNode::FirstChild() const {
  auto* node = static_cast<Node*>(node_);
  if (node == nullptr || node->children.empty()) return XmlNode();
  return XmlTree::Wrap(tree_, node->children.front());
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  if (node_ == nullptr) return children;
  for (Node* child : static_cast<Node*>(node_)->children) {
    children.push_back(XmlTree::Wrap(tree_, child));
  }
  return children;
}

XmlNode XmlNode::AppendChild(const XmlNode& child) {
  auto* parent = static_cast<Node*>(node_);
  auto* node = static_cast<Node*>(child.node_);
  // Only elements and the document take children, and only elements, text, CDATA, comments and PIs
  // can be appended.
  if (parent == nullptr || node == nullptr ||
      (parent->type != XmlNodeType::kElement && parent->type != XmlNodeType::kDocument)) {
    return XmlNode();
  }
  switch (node->type) {
    case XmlNodeType::kElement:
    case XmlNodeType::kText:
    case XmlNodeType::kCData:
    case XmlNodeType::kComment:
    case XmlNodeType::kProcessingInstruction: break;
    default: return XmlNode();
  }
  if (parent->type == XmlNodeType::kDocument) {
    // The document takes no text or CDATA and at most one element; appending its own element again
    // is allowed and moves it to the end.
    if (node->type == XmlNodeType::kText || node->type == XmlNodeType::kCData) return XmlNode();
    for (const Node* existing : parent->children) {
      if (node->type == XmlNodeType::kElement && existing->type == XmlNodeType::kElement &&
          existing != node) {
        return XmlNode();
      }
    }
  }
  // A node from another tree is deep-copied and the original stays in place; the returned handle
  // names the copy. Bindings that its old ancestors gave it are added to the copy unless it
  // declares the same prefix itself, so its prefixes still resolve.
  if (child.tree_ != tree_) {
    Scope above = ScopeAbove(node);
    node = CopyInto(*tree_, node);
    // Declarations that the copy used from its old ancestors come along with it.
    for (const auto& declaration : above) {
      if (std::none_of(node->declarations.begin(), node->declarations.end(),
                       [&](const auto& own) { return own.first == declaration.first; })) {
        node->declarations.push_back(declaration);
      }
    }
  } else {
    // Within one tree the node moves: appending itself or an ancestor would make a cycle and is
    // refused; otherwise it leaves its old place first.
    if (IsAncestorOrSelf(node, parent)) return XmlNode();
    Detach(node);
  }
  node->parent = parent;
  parent->children.push_back(node);
  // Any child appended counts as an element move, which drops every index.
  tree_->Changed(true);
  return XmlTree::Wrap(tree_, node);
}

std::string XmlNode::Xml() const {
  if (node_ == nullptr) return std::string();
  // Serialize writes the XML declaration only when this is the document node.
  return Serialize(*tree_, static_cast<Node*>(node_), true);
}

std::vector<XmlNode> XmlNode::Attributes() const {
  std::vector<XmlNode> attributes;
  auto* node = static_cast<Node*>(node_);
  if (node == nullptr || node->type != XmlNodeType::kElement) return attributes;
  for (Node* attribute : node->attributes) attributes.push_back(XmlTree::Wrap(tree_, attribute));
  return attributes;
}

XmlNode XmlNode::GetAttributeNode(const std::string& name) const {
  return XmlTree::Wrap(tree_, AttributeNamed(static_cast<Node*>(node_), name));
}

std::optional<std::string> XmlNode::GetAttribute(const std::string& name) const {
  const Node* attribute = AttributeNamed(static_cast<Node*>(node_), name);
  if (attribute == nullptr) return std::nullopt;
  return attribute->value;
}

bool XmlNode::SetAttribute(const std::string& name, const std::string& value) {
  auto* element = static_cast<Node*>(node_);
  if (element == nullptr || element->type != XmlNodeType::kElement) return false;
  // An existing attribute of that name is updated whatever the name; only a new attribute needs a
  // valid XML name, and it gets no namespace.
  Node* attribute = AttributeNamed(element, name);
  if (attribute == nullptr) {
    if (!IsXmlName(name)) return false;
    attribute = tree_->Make(XmlNodeType::kAttribute);
    attribute->name = name;
    attribute->parent = element;
    element->attributes.push_back(attribute);
  }
  attribute->value = value;
  tree_->Changed(false, &attribute->name);
  return true;
}

XmlNode XmlNode::SetAttributeNode(const XmlNode& attribute_node) {
  auto* element = static_cast<Node*>(node_);
  auto* attribute = static_cast<Node*>(attribute_node.node_);
  if (element == nullptr || element->type != XmlNodeType::kElement || attribute == nullptr ||
      attribute->type != XmlNodeType::kAttribute) {
    return XmlNode();
  }
  // An attribute from another tree is copied in; one of this tree that already has an element is
  // returned unchanged when that element is this one and refused otherwise.
  if (attribute_node.tree_ != tree_) {
    attribute = CopyInto(*tree_, attribute);
  } else if (attribute->parent != nullptr) {
    if (attribute->parent == element) return attribute_node;
    return XmlNode();  // it belongs to another element
  }
  attribute->parent = element;
  // An existing attribute of the same name is replaced at its position and becomes free: its
  // handle stays valid but names no element.
  Node* existing = AttributeNamed(element, attribute->name);
  if (existing != nullptr) {
    std::replace(element->attributes.begin(), element->attributes.end(), existing, attribute);
    existing->parent = nullptr;
  } else {
    element->attributes.push_back(attribute);
  }
  tree_->Changed(false, &attribute->name);
  return XmlTree::Wrap(tree_, attribute);
}

XmlNode XmlNode::RemoveAttribute(const std::string& name) {
  Node* attribute = AttributeNamed(static_cast<Node*>(node_), name);
  if (attribute == nullptr) return XmlNode();
  // Detached, not freed: the returned handle still names the removed attribute, which
  // SetAttributeNode can attach again.
  Detach(attribute);
  tree_->Changed(false, &attribute->name);
  return XmlTree::Wrap(tree_, attribute);
}

std::vector<XmlNode> XmlNode::GetElementsByTagName(const std::string& name) const {
  std::vector<XmlNode> elements;
  auto* top = static_cast<Node*>(node_);
  if (top == nullptr ||
      (top->type != XmlNodeType::kElement && top->type != XmlNodeType::kDocument)) {
    return elements;
  }
  // "*" matches every element; any other name is compared with the qualified name, so "p:a" and
  // "a" differ.
  bool any = name == "*";
  // Starts from the children, so the top node itself is never in the result; pushing in reverse
  // yields document order.
  std::vector<Node*> pending(top->children.rbegin(), top->children.rend());
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (node->type != XmlNodeType::kElement) continue;
    if (any || node->name == name) elements.push_back(XmlTree::Wrap(tree_, node));
    pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
  }
  return elements;
}

namespace {

// At most `limit` nodes that the query selects with `node` as context.
std::vector<XmlNode> Select(const std::shared_ptr<XmlTree>& tree, Node* node,
                            const std::string& query, size_t limit, std::string* error) {
  std::vector<XmlNode> nodes;
  if (node == nullptr) {
    if (error != nullptr) *error = "no context node";
    return nodes;
  }
  // Checked on every call, as the engine must be usable on the calling thread.
  if (!XmlEngineAvailable()) {
    if (error != nullptr) *error = "the XML engine is not available";
    return nodes;
  }
  for (Node* found : Evaluate(*tree, node, query, limit, error)) {
    nodes.push_back(XmlTree::Wrap(tree, found));
  }
  return nodes;
}

}  // namespace

XmlNode XmlNode::SelectSingleNode(const std::string& query, std::string* error) const {
  // A limit of 1 stops Evaluate after the first node it can place in the tree.
  std::vector<XmlNode> found = Select(tree_, static_cast<Node*>(node_), query, 1, error);
  return found.empty() ? XmlNode() : found.front();
}

std::vector<XmlNode> XmlNode::SelectNodes(const std::string& query, std::string* error) const {
  // SIZE_MAX leaves the result unlimited.
  return Select(tree_, static_cast<Node*>(node_), query, SIZE_MAX, error);
}

XmlNode XmlNode::SelectChildPath(std::span<const XmlPathStep> steps) const {
  if (node_ == nullptr || steps.empty()) return XmlNode();
  // Always starts at the tree's document, whichever node of the tree the handle names; the mutex
  // is held because Match builds indexes on demand.
  std::lock_guard<std::mutex> lock(tree_->mutex);
  return XmlTree::Wrap(tree_, tree_->Match(steps, 0, tree_->document));
}

uint64_t XmlNode::TreeVersion() const {
  // 0 for an empty handle, while a tree's version is at least 1.
  return tree_ ? tree_->version.load(std::memory_order_relaxed) : 0;
}

// ---------------------------------------------------------------------------------------------
// XmlDocument

XmlDocument::XmlDocument() : object_(std::make_shared<Object>()) {
  object_->tree = std::make_shared<XmlTree>();
}

bool XmlDocument::Created() const { return CurrentTree() != nullptr && XmlEngineAvailable(); }

// Parse is the common end of the loads; text_in_memory tells LoadXml's text from bytes.
bool XmlDocument::Parse(std::string_view bytes, const std::string& url, bool text_in_memory) {
  // Input over max_bytes is refused before parsing; this and every other failure hands Replace an
  // empty tree with the error.
  if (size_t limit = object_->max_bytes; bytes.size() > limit) {
    Replace(std::make_shared<XmlTree>(), TooLarge(bytes.size(), limit));
    return false;
  }
  ParseResult result =
      text_in_memory ? ParseText(std::string(bytes)) : ParseBytes(bytes);
  if (!result.tree) {
    Replace(std::make_shared<XmlTree>(), std::move(result.error));
    return false;
  }
  result.tree->url = url;
  // Marks the fresh tree as unchanged since loading, which lets Compile read a stylesheet from
  // url.
  result.tree->loaded_version = result.tree->version.load();
  Replace(std::move(result.tree), XmlParseError{});
  return true;
}

namespace {

// "%20" and the like in a file URL.
std::string Unescaped(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each '%' with two hex digits becomes one byte and anything else, a lone '%' included, is
    // copied: "My%20File.xml" gives "My File.xml".
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

namespace {

// Builds the engine's own tree from a converter's events.
class ConvertedTreeBuilder final : public XmlTreeBuilder {
 public:
  // Every element gets the converter's one namespace, declared as default on each top-level
  // element. open_ is the innermost open element, null outside any, and attributes or text that
  // arrive outside an element are dropped.
  ConvertedTreeBuilder(XmlTree& tree, std::string_view element_namespace)
      : tree_(tree), namespace_(element_namespace) {}

  void StartElement(std::string_view name) override {
    Node* element = tree_.Make(XmlNodeType::kElement);
    element->name.assign(name);
    element->uri.assign(namespace_);
    Node* parent = open_ != nullptr ? open_ : tree_.document;
    if (open_ == nullptr && !namespace_.empty())
      element->declarations.emplace_back("", std::string(namespace_));
    element->parent = parent;
    parent->children.push_back(element);
    open_ = element;
  }

  void AddAttribute(std::string_view name, std::string_view value) override {
    if (open_ == nullptr) return;
    Node* attribute = tree_.Make(XmlNodeType::kAttribute);
    attribute->name.assign(name);
    attribute->value.assign(value);
    attribute->parent = open_;
    open_->attributes.push_back(attribute);
  }

  void AddText(std::string_view text) override {
    if (open_ == nullptr || text.empty()) return;
    // Adjacent pieces of text join into one text node.
    if (!open_->children.empty() && open_->children.back()->type == XmlNodeType::kText) {
      open_->children.back()->value.append(text);
      return;
    }
    Node* node = tree_.Make(XmlNodeType::kText);
    node->value.assign(text);
    node->parent = open_;
    open_->children.push_back(node);
  }

  void EndElement() override {
    // Closing a top-level element sets open_ to null, so a following StartElement starts another
    // top-level element; an EndElement with nothing open is ignored.
    if (open_ != nullptr) open_ = open_->parent != tree_.document ? open_->parent : nullptr;
  }

 private:
  XmlTree& tree_;
  std::string_view namespace_;
  Node* open_ = nullptr;
};

}  // namespace

bool XmlDocument::LoadConverted(std::string_view bytes, const XmlConverter& converter) {
  if (size_t limit = object_->max_bytes; bytes.size() > limit) {
    Replace(std::make_shared<XmlTree>(), TooLarge(bytes.size(), limit));
    return false;
  }
  auto tree = std::make_shared<XmlTree>();
  ConvertedTreeBuilder builder(*tree, converter.ElementNamespace());
  XmlParseError error;
  if (!converter.Convert(bytes, builder, error)) {
    // A converter that fails without a code gets E_FAIL, so the error code is never zero.
    if (error.code == 0) error.code = static_cast<int32_t>(E_FAIL);
    Replace(std::make_shared<XmlTree>(), std::move(error));
    return false;
  }
  // No url is recorded for a converted tree, so Compile never loads one from a file.
  tree->loaded_version = tree->version.load();
  Replace(std::move(tree), XmlParseError{});
  return true;
}

bool XmlDocument::Load(const std::string& location, const XmlConverter* converter) {
  std::string path = location;
  if (path.starts_with("file://")) {
    path.erase(0, 7);
    if (path.starts_with("localhost/")) path.erase(0, 9);
    // file:///C:/folder names a drive path.
    if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  } else if (path.find("://") != std::string::npos) {
    Replace(std::make_shared<XmlTree>(),
            XmlParseError{static_cast<int32_t>(E_ACCESSDENIED),
                          "only local files can be loaded: " + location, 0});
    return false;
  }
  std::error_code ignored;
  std::filesystem::path file = std::filesystem::u8path(path);
  // Percent escapes are decoded only when the path as written is not a file, so a file whose name
  // holds "%20" itself is still found.
  if (!std::filesystem::is_regular_file(file, ignored)) {
    std::filesystem::path unescaped = std::filesystem::u8path(Unescaped(path));
    if (std::filesystem::is_regular_file(unescaped, ignored)) {
      file = unescaped;
      path = Unescaped(path);
    }
  }
  // A file over the limit is refused before it is read into memory.
  size_t limit = object_->max_bytes;
  DocumentFile read = ReadDocumentFile(file, limit);
  if (read.outcome == DocumentFile::Outcome::kTooLarge) {
    Replace(std::make_shared<XmlTree>(), TooLarge(static_cast<size_t>(read.size), limit));
    return false;
  }
  // Any outcome but kRead is reported as file not found, with the path.
  if (read.outcome != DocumentFile::Outcome::kRead) {
    Replace(std::make_shared<XmlTree>(),
            XmlParseError{static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
                          "the file could not be read: " + path, 0});
    return false;
  }
  if (converter != nullptr) return LoadConverted(read.bytes, *converter);
  return Parse(read.bytes, path, false);
}

XmlNode XmlDocument::DocumentElement() const {
  std::shared_ptr<XmlTree> tree = CurrentTree();
  // The first element child of the document; an empty handle when there is none.
  for (Node* child : tree->document->children) {
    if (child->type == XmlNodeType::kElement) return XmlTree::Wrap(tree, child);
  }
  return XmlNode();
}

XmlNode XmlDocument::AsNode() const {
  std::shared_ptr<XmlTree> tree = CurrentTree();
  return XmlTree::Wrap(tree, tree->document);
}

namespace {

// A new, unattached element or attribute of a tree.
XmlNode NewNamedNode(const std::shared_ptr<XmlTree>& tree, XmlNodeType type,
                     const std::string& name) {
  // A refused name gives an empty handle; the node has no namespace and belongs to the tree
  // without a place in it until appended.
  if (!IsXmlName(name)) return XmlNode();
  Node* node = tree->Make(type);
  node->name = name;
  return XmlTree::Wrap(tree, node);
}

}  // namespace

XmlNode XmlDocument::CreateElement(const std::string& name) {
  return NewNamedNode(CurrentTree(), XmlNodeType::kElement, name);
}

XmlNode XmlDocument::CreateAttribute(const std::string& name) {
  return NewNamedNode(CurrentTree(), XmlNodeType::kAttribute, name);
}

bool CompileStylesheet(const XmlNode& stylesheet, std::string* error) {
  auto fail = [error](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (!XmlEngineAvailable()) return fail("the XML engine is not available");
  if (!stylesheet) return fail("no stylesheet was given");
  // Goes through the stylesheet tree's cache, so a later transform with the same node and an
  // unchanged tree reuses this result.
  std::shared_ptr<const detail::CompiledStylesheet> compiled =
      XmlTree::TreeOf(stylesheet)->Compile(XmlTree::NodeOf(stylesheet));
  if (!compiled->stylesheet) return fail(compiled->error);
  if (error != nullptr) error->clear();
  return true;
}

std::vector<std::string> XmlDocument::RemoveElementNamespaces() {
  // Every element loses its namespace and prefix, so "p:a" in U becomes "a" with none; attributes
  // keep theirs. The distinct URIs are returned in the order first met in the document.
  std::vector<std::string> names;
  std::shared_ptr<XmlTree> tree = CurrentTree();
  std::vector<Node*> elements;
  // The elements are collected first, in document order, so the passes below work on a fixed list.
  std::vector<Node*> pending{tree->document};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (node->type == XmlNodeType::kElement) elements.push_back(node);
    pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
  }
  for (Node* element : elements) {
    if (element->uri.empty()) continue;
    if (std::find(names.begin(), names.end(), element->uri) == names.end()) {
      names.push_back(element->uri);
    }
    element->uri.clear();
    element->name = std::string(LocalName(element->name));
  }
  // Nothing changed, so the version and indexes stay as they were.
  if (names.empty()) return names;
  // Declarations stay only for the prefixes that attributes still use.
  for (Node* element : elements) {
    // Default declarations always go; a prefixed one stays while an attribute anywhere in the tree
    // still uses that prefix, such as p:attr keeping xmlns:p.
    std::erase_if(element->declarations, [&](const auto& declaration) {
      if (declaration.first.empty()) return true;
      for (Node* user : elements) {
        for (const Node* attribute : user->attributes) {
          if (PrefixOf(attribute->name) == declaration.first) return false;
        }
      }
      return true;
    });
  }
  tree->Changed(true);
  return names;
}

bool XmlDocument::TransformNodeToObject(const XmlNode& stylesheet, XmlDocument& output,
                                        std::string* error) {
  // Every failure leaves output with an empty tree and no parse error.
  auto fail = [&](const std::string& reason) {
    output.Replace(std::make_shared<XmlTree>(), XmlParseError{});
    if (error != nullptr) *error = reason;
    return false;
  };
  std::shared_ptr<XmlTree> source = CurrentTree();
  if (!XmlEngineAvailable()) return fail("the XML engine is not available");
  if (!stylesheet) return fail("no stylesheet was given");
  std::shared_ptr<const detail::CompiledStylesheet> compiled =
      XmlTree::TreeOf(stylesheet)->Compile(XmlTree::NodeOf(stylesheet));
  if (!compiled->stylesheet) return fail("the stylesheet did not compile: " + compiled->error);

  std::string why;
  // The source's mirror is the transform's input, so an unchanged document reuses the copy that
  // its queries built.
  Com<IXMLDOMDocument2> input = source->Mirror(&why);
  if (!input) return fail(why);
  Com<IXSLProcessor> processor;
  if (FAILED(compiled->stylesheet->createProcessor(processor.Out())) || !processor) {
    return fail(Located(compiled->url, ComErrorText("the transformation could not start")));
  }
  // A plain VARIANT borrowing the mirror's pointer: it is never cleared, so no reference is
  // released here, and `input` keeps the mirror alive during the transform.
  VARIANT input_value;
  input_value.vt = VT_UNKNOWN;
  input_value.punkVal = input.get();
  VARIANT_BOOL done = VARIANT_FALSE;
  if (FAILED(processor->put_input(input_value)) || FAILED(processor->transform(&done)) ||
      done != VARIANT_TRUE) {
    return fail(Located(compiled->url, ComErrorText("the transformation failed")));
  }
  Variant result;
  // The output is taken as markup in a BSTR, which ResultTree parses into the new tree.
  if (FAILED(processor->get_output(&result.value)) || result.value.vt != VT_BSTR) {
    return fail(Located(compiled->url, "the transformation gave no text"));
  }
  std::shared_ptr<XmlTree> tree = ResultTree(
      std::wstring_view(result.value.bstrVal, SysStringLen(result.value.bstrVal)), &why);
  if (!tree) return fail(Located(compiled->url, why));
  output.Replace(std::move(tree), XmlParseError{});
  if (error != nullptr) error->clear();
  return true;
}

}  // namespace platform::xml
