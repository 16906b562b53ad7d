// The component runtime on ole32, oleaut32 and the system's registry: creation by class
// identifier, registration, the compiled type library and calls described by it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "feedprobe/resources/transport_type_library.h"
#include "feedprobe/transport/monitor_transport.h"
#include "platform/com/dispatch.h"
#include "platform/com/memory_stream.h"
#include "platform/com/registry_script.h"
#include "platform/com/registry_store.h"
#include "platform/com/runtime.h"
#include "platform/com/test_component/win_test_component.h"
#include "platform/com/type_library.h"
#include "platform/com/win_text.h"

namespace platform {
namespace {

// Registry reads straight from advapi32, beside RegistryData.
std::optional<std::string> ReadString(const std::string& path, const wchar_t* name) {
  // Reads under HKEY_CLASSES_ROOT. The result is nullopt when the key cannot be opened, the query
  // fails or the value is not REG_SZ; an empty name reads the key's default value.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, WideFromUtf8(path).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  wchar_t buffer[1024] = {};
  // The size excludes the last wchar_t, so the zeroed buffer keeps a terminator for wcslen even
  // when the stored data has none.
  DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
  LONG error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return Utf8FromWide(buffer, wcslen(buffer));
}

// The key is opened only to test that it exists and is closed at once.
bool ClassesKeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, WideFromUtf8(path).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::wstring ExecutablePath() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // The string is built from the returned count rather than from a terminator.
  return std::wstring(buffer, n);
}

std::string ExecutableDirectory() {
  std::wstring path = ExecutablePath();
  // The length runs up to and including the last backslash, so module_ can append a file name
  // directly. Without a backslash, npos + 1 wraps to 0 and the directory is empty.
  return Utf8FromWide(path.c_str(), path.find_last_of(L'\\') + 1);
}

std::string ExecutableFileName() {
  std::wstring path = ExecutablePath();
  // Everything after the last backslash is the name, or the whole path when there is none.
  std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  return Utf8FromWide(name.c_str(), name.size());
}

class ComTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test runs in a single-threaded apartment, and TearDown balances this call.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { CoUninitialize(); }
};

// --- Creation ---

// {0B7D2E61-4A3C-4F0E-8D52-19C67AE0339B}: a class of this test program, never registered.
constexpr CLSID kOwnClsid{0x0B7D2E61, 0x4A3C, 0x4F0E, {0x8D, 0x52, 0x19, 0xC6, 0x7A, 0xE0, 0x33, 0x9B}};

// The class object of the program's own class, whose objects are memory streams.
class StreamFactory final : public IClassFactory {
 public:
  // Both IUnknown and IClassFactory are answered with the same pointer; any other IID nulls the
  // output.
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override {
    if (!(iid == IID_IUnknown) && !(iid == IID_IClassFactory)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The counts are constant because the factory is a function-local static in GetOwnClassObject
  // that is never deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, const IID& iid,
                                           void** object) override {
    // Aggregation is refused.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto stream = ComPtr<IStream>::Adopt(CreateMemoryStream());
    // A null stream is reported as E_OUTOFMEMORY; otherwise the caller receives whatever the
    // stream answers for iid.
    return stream ? stream->QueryInterface(iid, object) : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// This resolver is handed to RegisterOwnClass, and any class but kOwnClsid gets
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetOwnClassObject(const CLSID* clsid, const IID* iid, void** object) {
  static StreamFactory factory;
  if (!(*clsid == kOwnClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(*iid, object);
}

TEST_F(ComTest, OwnClassIsCreatedBeforeAndWithoutOle32) {
  // Registering lets platform's CoCreateInstance create the class without any registry entry.
  RegisterOwnClass(kOwnClsid, &GetOwnClassObject);
  ComPtr<IStream> stream;
  ASSERT_EQ(CoCreateInstance(kOwnClsid, nullptr, CLSCTX_ALL, IID_IStream, stream.out_void()),
            S_OK);
  ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
  std::string content;
  // Taking moves the bytes written so far into content.
  ASSERT_TRUE(TakeMemoryStreamContent(stream.get(), &content));
  EXPECT_EQ(content, "abc");
  // Taking leaves the stream empty for the next writer.
  ASSERT_EQ(stream->Write("de", 2, nullptr), S_OK);
  ASSERT_TRUE(TakeMemoryStreamContent(stream.get(), &content));
  EXPECT_EQ(content, "de");
  // A null stream is refused with false.
  EXPECT_FALSE(TakeMemoryStreamContent(nullptr, &content));

  // ole32 itself does not know the class, and own classes are in-process only.
  void* object = reinterpret_cast<void*>(1);
  // object starts as 1, so a call that writes the output pointer can be told apart from one that
  // leaves it unchanged.
  EXPECT_EQ(::CoCreateInstance(kOwnClsid, nullptr, CLSCTX_ALL, IID_IStream, &object),
            REGDB_E_CLASSNOTREG);
  object = reinterpret_cast<void*>(1);
  // Even asked for a local server, ole32 does not know the class and nulls the output.
  EXPECT_EQ(CoGetClassObject(kOwnClsid, CLSCTX_LOCAL_SERVER, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

// --- Registration in the system's registry ---

const std::string kComponentKey = "CLSID\\" + GuidToString(kTestComponentClsid);
constexpr const char* kComponentProgId = "Feedprobe.TestComponent";

// The script gives the ProgID a CLSID subkey and gives the class an InprocServer32 key, whose path
// comes from %MODULE%, with an apartment threading model. On removal, ForceRemove deletes the
// class key with all its subkeys, while NoRemove keeps CLSID itself.
constexpr const char* kComponentScript = R"(HKCR
{
  Feedprobe.TestComponent = s 'Test Component'
  {
    CLSID = s '{5E0F4C1A-93B2-4D67-A8E1-2C7B90D4F3A6}'
  }
  NoRemove CLSID
  {
    ForceRemove {5E0F4C1A-93B2-4D67-A8E1-2C7B90D4F3A6} = s 'Test Component'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
    }
  }
})";

class RegistrationTest : public ComTest {
 protected:
  // Both trees are deleted whatever the test's outcome, so a failure leaves no registration behind
  // for the next run.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, WideFromUtf8(kComponentKey).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, WideFromUtf8(kComponentProgId).c_str());
    ComTest::TearDown();
  }
  // %MODULE% is replaced by module_. With register_entries false, the same script removes its
  // entries, and the whole change goes through one RegistryStore::Update.
  HRESULT ApplyScript(bool register_entries) {
    std::map<std::string, std::string> replacements{{"MODULE", module_}};
    return RegistryStore().Update([&](RegistryData& data) {
      return ApplyRegistryScript(data, kComponentScript, replacements, register_entries);
    });
  }
  // The test component's file is expected beside the test executable.
  std::string module_ = ExecutableDirectory() + kTestComponentFile;
};

TEST_F(RegistrationTest, ScriptWritesClassesRootAndOle32CreatesTheRegisteredClass) {
  void* object = reinterpret_cast<void*>(1);
  // Qualified: argument-dependent lookup also finds ole32's function of the same name.
  EXPECT_EQ(platform::CoCreateInstance(kTestComponentClsid, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IPersist, &object),
            REGDB_E_CLASSNOTREG);

  // After registration the values are read straight from advapi32, which shows the writes reached
  // the system's classes root.
  ASSERT_EQ(ApplyScript(true), S_OK);
  EXPECT_EQ(ReadString(kComponentKey, L""), "Test Component");
  EXPECT_EQ(ReadString(kComponentKey + "\\InprocServer32", L""), module_);
  EXPECT_EQ(ReadString(kComponentKey + "\\InprocServer32", L"ThreadingModel"), "Apartment");
  EXPECT_EQ(ReadString(std::string(kComponentProgId) + "\\CLSID", L""),
            GuidToString(kTestComponentClsid));

  ComPtr<IPersist> created;
  ASSERT_EQ(platform::CoCreateInstance(kTestComponentClsid, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IPersist, created.out_void()),
            S_OK);
  CLSID reported{};
  // The reported class id shows the object came from the registered server.
  ASSERT_EQ(created->GetClassID(&reported), S_OK);
  EXPECT_EQ(reported, kTestComponentClsid);
  created.Reset();

  // ole32's CLSIDFromString also takes a registered ProgID.
  CLSID parsed{};
  EXPECT_EQ(CLSIDFromString(WideFromUtf8(kComponentProgId).c_str(), &parsed), S_OK);
  EXPECT_EQ(parsed, kTestComponentClsid);

  // Removing the entries deletes the class key and the ProgID but keeps CLSID.
  ASSERT_EQ(ApplyScript(false), S_OK);
  EXPECT_FALSE(ClassesKeyExists(kComponentKey));
  EXPECT_FALSE(ClassesKeyExists(kComponentProgId));
  EXPECT_TRUE(ClassesKeyExists("CLSID"));  // NoRemove
}

// A store below HKEY_CURRENT_USER, removed after each test.
class UserStoreTest : public testing::Test {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, WideFromUtf8(below_).c_str());
  }
  // The process id in the path keeps concurrent runs of the test program apart, and TearDown
  // deletes this subtree.
  std::string below_ = "Software\\feedprobe-tests\\" + std::to_string(GetCurrentProcessId());
  RegistryStore store_{"HKEY_CURRENT_USER\\" + below_};
};

TEST_F(UserStoreTest, ViewReadsWhatItWroteAndIgnoresLetterCase) {
  const std::string server = "CLSID\\{X}\\InprocServer32";
  // One Update call writes two strings and a DWORD.
  ASSERT_EQ(store_.Update([&](RegistryData& data) {
    data.SetString(server, "", "grüße.dll");
    data.SetString(server, "ThreadingModel", "Apartment");
    data.SetDword(server, "RefCount", 2);
    return S_OK;
  }), S_OK);
  RegistryData data = store_.Read();
  // The path is given in lowercase here, and the value is still found because keys and names
  // ignore letter case.
  EXPECT_EQ(data.GetValue("clsid\\{x}\\inprocserver32", "")->text, "grüße.dll");
  EXPECT_EQ(data.GetValue(server, "threadingmodel")->text, "Apartment");
  auto count = data.GetValue(server, "RefCount");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->type, RegistryValue::Type::kDword);
  EXPECT_EQ(count->number, 2u);
  EXPECT_FALSE(data.GetValue(server, "missing"));
  // The parent of InprocServer32 has subkeys, and the leaf key has none.
  EXPECT_TRUE(data.HasSubkeys("CLSID\\{X}"));
  EXPECT_FALSE(data.HasSubkeys(server));

  data.DeleteValue(server, "RefCount");
  data.DeleteValue(server, "RefCount");  // already gone: not a failure
  EXPECT_FALSE(data.GetValue(server, "RefCount"));
  // Deleting a missing tree a second time still leaves the write status at S_OK.
  data.DeleteKeyTree("CLSID");
  data.DeleteKeyTree("CLSID");
  EXPECT_FALSE(data.KeyExists("CLSID"));
  EXPECT_EQ(data.WriteStatus(), S_OK);
}

TEST_F(UserStoreTest, ChangesOfManyThreadsAreSerialisedAndFailuresReported) {
  // Each call reads the counter, or starts it at 1, and writes it back plus one.
  auto increment = [&] {
    for (int i = 0; i < 20; ++i) {
      store_.Update([](RegistryData& data) {
        auto v = data.GetValue("Counter", "n");
        data.SetDword("Counter", "n", v ? v->number + 1 : 1);
        return S_OK;
      });
    }
  };
  std::thread other(increment);
  increment();
  other.join();
  // Two threads each make 20 increments, so the count is 40 only if every read-modify-write in
  // Update runs alone; any lost update leaves it lower.
  EXPECT_EQ(store_.Read().GetValue("Counter", "n")->number, 40u);

  // A failure returned by the callback becomes Update's result.
  EXPECT_EQ(store_.Update([](RegistryData&) { return E_FAIL; }), E_FAIL);
  // A root key that does not exist makes the write fail with REGDB_E_WRITEREGDB.
  RegistryStore nowhere("HKEY_NOWHERE\\Software");
  EXPECT_EQ(nowhere.Update([](RegistryData& data) {
    data.SetString("Key", "", "value");
    return S_OK;
  }), REGDB_E_WRITEREGDB);
}

// --- The compiled type library ---

class TypeLibraryTest : public ComTest {
 protected:
  void TearDown() override {
    // Both the library's whole key and the interface's key are removed after every test.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, WideFromUtf8("TypeLib\\" + GuidToString(library_.libid)).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, WideFromUtf8(interface_key_).c_str());
    ComTest::TearDown();
  }
  // library_ and described_ are references to the descriptions returned by feedprobe.
  const TypeLibraryInfo& library_ = feedprobe::TransportTypeLibrary();
  const InterfaceDescription& described_ = feedprobe::MonitorTransportInterface();
  const std::string interface_key_ = "Interface\\" + GuidToString(described_.iid);
};

TEST_F(TypeLibraryTest, Oleaut32RegistersAndUnregistersTheModulesLibrary) {
  // Registered under the bare file name, as the plug-in registers itself.
  const std::string file = ExecutableFileName();
  RegistryData data;
  RegisterTypeLib(data, library_, file, "");
  // WriteStatus reports whether the registration succeeded.
  ASSERT_EQ(data.WriteStatus(), S_OK);
  EXPECT_EQ(TypeLibraryPathKey(library_),
            "TypeLib\\{776D33B3-888B-11D4-9E8B-006008CB5184}\\1.0\\0\\win64");
  EXPECT_EQ(ReadString(TypeLibraryPathKey(library_), L""), file);
  // The system's registry and the RegistryData both hold the same path.
  EXPECT_EQ(data.GetValue(TypeLibraryPathKey(library_), "")->text, file);
  EXPECT_EQ(ReadString(interface_key_, L""), "IMonitorTransport");
  EXPECT_EQ(ReadString(interface_key_ + "\\TypeLib", L""), GuidToString(library_.libid));

  // Found by identifier, as marshalling finds it.
  ComPtr<ITypeLib> loaded;
  // Version 1.0 with lcid 0 is looked up through the registration just written.
  EXPECT_EQ(LoadRegTypeLib(library_.libid, 1, 0, 0, loaded.out()), S_OK);
  loaded.Reset();

  // Removal deletes the path key and the interface key.
  UnRegisterTypeLib(data, library_);
  EXPECT_EQ(data.WriteStatus(), S_OK);
  EXPECT_FALSE(ClassesKeyExists(TypeLibraryPathKey(library_)));
  EXPECT_FALSE(ClassesKeyExists(interface_key_));

  // The module's library is not another one's.
  TypeLibraryInfo other = library_;
  // This copy differs only in its libid, which names no library in the module, so registration
  // fails and writes no key.
  other.libid = kTestComponentClsid;
  RegistryData refused;
  RegisterTypeLib(refused, other, file, "");
  EXPECT_TRUE(FAILED(refused.WriteStatus()));
  EXPECT_FALSE(ClassesKeyExists("TypeLib\\" + GuidToString(other.libid)));
}

// A parameter's type as the description spells it: a pointer as VT_BYREF.
VARTYPE DescribedType(const TYPEDESC& type) {
  // A VT_PTR parameter is spelled as its pointee's type with VT_BYREF, so a BSTR* reads as VT_BSTR
  // | VT_BYREF, the way ParameterDescription writes it.
  if (type.vt == VT_PTR) return static_cast<VARTYPE>(type.lptdesc->vt | VT_BYREF);
  return type.vt;
}

TEST_F(TypeLibraryTest, TypeInfoDeclaresTheDescribedMethods) {
  ComPtr<ITypeInfo> info;
  // The interface has one type info, index 0, so index 1 is refused with DISP_E_BADINDEX.
  ASSERT_EQ(DispatchTypeInfo(described_, 0, info.out()), S_OK);
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(DispatchTypeInfo(described_, 1, none.out()), DISP_E_BADINDEX);

  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, described_.iid);
  EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
  EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
  // The function count is copied out before the attributes are released.
  const UINT functions = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);

  // The dispatch view lists IUnknown's and IDispatch's methods too; members by id.
  size_t matched = 0;
  // Entries whose memid is not a described member, such as IUnknown's and IDispatch's, are
  // skipped, but every FUNCDESC is still released.
  for (UINT index = 0; index < functions; ++index) {
    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &function), S_OK);
    const MethodDescription* method = described_.Find(function->memid);
    if (method != nullptr) {
      SCOPED_TRACE(method->name);
      ++matched;
      EXPECT_EQ(function->invkind, INVOKE_FUNC);
      // cParams leaves out the retval; for a method declared (a, b, retval sum) it would be 2.
      ASSERT_EQ(static_cast<size_t>(function->cParams), method->ArgumentCount());
      for (size_t i = 0; i < method->ArgumentCount(); ++i) {
        const ELEMDESC& parameter = function->lprgelemdescParam[i];
        EXPECT_EQ(DescribedType(parameter.tdesc), method->parameters[i].type) << i;
        EXPECT_EQ(parameter.paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                  method->parameters[i].flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT))
            << i;
      }
      // The expected result is the retval's type without VT_BYREF, so VT_I4 | VT_BYREF becomes
      // VT_I4; with no retval it is VT_VOID.
      VARTYPE result = method->HasResult()
                           ? static_cast<VARTYPE>(method->parameters.back().type & ~VT_BYREF)
                           : VARTYPE{VT_VOID};
      EXPECT_EQ(function->elemdescFunc.tdesc.vt, result);

      BSTR names[8] = {};
      UINT count = 0;
      // The count must cover at least the method name and each argument name, and all returned
      // names are freed, including any beyond those checked.
      ASSERT_EQ(info->GetNames(function->memid, names, 8, &count), S_OK);
      ASSERT_GE(count, method->ArgumentCount() + 1);
      EXPECT_EQ(BstrToUtf8(names[0]), method->name);
      for (size_t i = 0; i < method->ArgumentCount(); ++i)
        EXPECT_EQ(BstrToUtf8(names[i + 1]), method->parameters[i].name);
      for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);

      BString help;
      // The SDK's GetDocumentation takes five outputs, and only the help string is requested here.
      ASSERT_EQ(info->GetDocumentation(function->memid, nullptr, help.out(), nullptr, nullptr),
                S_OK);
      EXPECT_EQ(help.Utf8(), method->help_string);
    }
    info->ReleaseFuncDesc(function);
  }
  // Every described method must appear once among the dispatch view's functions.
  EXPECT_EQ(matched, described_.methods.size());

  BString connect("CONNECT"), port("Port"), unknown("reconnect");
  OLECHAR* names[] = {connect.get(), port.get()};
  DISPID ids[2] = {};
  // "CONNECT" matches despite its letter case. "Port" is connect's second parameter, so its id is
  // position 1.
  EXPECT_EQ(IdsOfNames(described_, names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], feedprobe::kDispidConnect);
  EXPECT_EQ(ids[1], 1);
  OLECHAR* unknown_names[] = {unknown.get()};
  // The unknown name leaves MEMBERID_NIL in its slot.
  EXPECT_EQ(IdsOfNames(described_, unknown_names, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], MEMBERID_NIL);
}

// --- Calls with arguments ---

// Records what its methods receive.
class RecordingTransport final : public feedprobe::IMonitorTransport {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override {
    // Three IIDs are answered with one pointer. The object lives on the stack, so the counts are
    // constant.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == feedprobe::IID_IMonitorTransport) {
      *object = static_cast<feedprobe::IMonitorTransport*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // These dispatch methods are never used, because the tests call through ITypeInfo::Invoke or
  // DispatchCall instead.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(uint32_t, LCID, ITypeInfo**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(const IID&, OLECHAR**, uint32_t, LCID,
                                          DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, uint32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE initialize(uint32_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE shutdown(uint32_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE connect(BSTR hostname, int32_t port, BSTR username, BSTR password,
                                    int32_t flags, feedprobe::OLE_HANDLE* connection) override {
    // Each call is appended to calls so the test can check the order and values of the arguments.
    // The connection 42 becomes the call's retval.
    calls += "connect(" + BstrToUtf8(hostname) + "," + std::to_string(port) + "," +
             BstrToUtf8(username) + "," + BstrToUtf8(password) + "," + std::to_string(flags) +
             ")";
    *connection = 42;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE disconnect(feedprobe::OLE_HANDLE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE read(feedprobe::OLE_HANDLE, BSTR, VARIANT*, int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE write(feedprobe::OLE_HANDLE, BSTR, VARIANT*, VARIANT*,
                                  int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE getLastError(feedprobe::OLE_HANDLE connection, int32_t* error_code,
                                         BSTR* message) override {
    calls += "getLastError(" + std::to_string(connection) + ")";
    *error_code = 12029;
    *message = BstrFromUtf8("no connection");
    return S_OK;
  }

  std::string calls;
};

// connect("monitored", 8080, "user", "secret", https): arguments last first.
struct ConnectArguments {
  // rgvarg holds the arguments last first: values[4] is the hostname and values[0] the flags.
  ConnectArguments() {
    for (VARIANT& v : values) VariantInit(&v);
    values[0].vt = VT_I4;
    values[0].lVal = feedprobe::mtf_https_scheme;
    values[1].vt = VT_BSTR;
    values[1].bstrVal = BstrFromUtf8("secret");
    values[2].vt = VT_BSTR;
    values[2].bstrVal = BstrFromUtf8("user");
    values[3].vt = VT_I4;
    values[3].lVal = 8080;
    values[4].vt = VT_BSTR;
    values[4].bstrVal = BstrFromUtf8("monitored");
  }
  ~ConnectArguments() {
    // Clearing frees the three BSTRs.
    for (VARIANT& v : values) VariantClear(&v);
  }
  VARIANT values[5];
  // There are five positional arguments and no named ones.
  DISPPARAMS params{values, nullptr, 5, 0};
};

// getLastError(42, &code, &message), the out arguments by reference.
struct GetLastErrorArguments {
  GetLastErrorArguments() {
    for (VARIANT& v : values) VariantInit(&v);
    // The by-reference VARIANTs point into message and code, so the callee's out values land in
    // these members.
    values[0].vt = VT_BSTR | VT_BYREF;
    values[0].pbstrVal = &message;
    values[1].vt = VT_I4 | VT_BYREF;
    values[1].plVal = &code;
    values[2].vt = VT_I4;
    values[2].lVal = 42;
  }
  // The message the callee allocated is freed here; it is still null if no call set it.
  ~GetLastErrorArguments() { SysFreeString(message); }
  BSTR message = nullptr;
  LONG code = 0;
  VARIANT values[3];
  DISPPARAMS params{values, nullptr, 3, 0};
};

// oleaut32 calls the methods through the virtual table that the library declares, so this
// shows that the C++ interface and the compiled library lay out the same methods.
TEST_F(TypeLibraryTest, Oleaut32InvokesTheInterfaceThroughTheDeclaredVirtualTable) {
  ComPtr<ITypeInfo> dispatch_info;
  ASSERT_EQ(DispatchTypeInfo(described_, 0, dispatch_info.out()), S_OK);
  HREFTYPE vtable_reference = 0;
  // For a dual interface, index -1 gives the interface's virtual-table view, and that view's
  // Invoke calls through the virtual table.
  ASSERT_EQ(dispatch_info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable_reference), S_OK);
  ComPtr<ITypeInfo> vtable_info;
  ASSERT_EQ(dispatch_info->GetRefTypeInfo(vtable_reference, vtable_info.out()), S_OK);

  RecordingTransport transport;
  feedprobe::IMonitorTransport* instance = &transport;
  ConnectArguments connect;
  Variant result;
  EXCEPINFO exception{};
  UINT argument_error = 0;
  // connect's retval, the connection 42, arrives in result as VT_I4.
  ASSERT_EQ(vtable_info->Invoke(instance, feedprobe::kDispidConnect, DISPATCH_METHOD,
                                &connect.params, result.get(), &exception, &argument_error),
            S_OK);
  EXPECT_EQ(result.value().vt, VT_I4);
  EXPECT_EQ(result.value().lVal, 42);

  GetLastErrorArguments last_error;
  // There is no result VARIANT because getLastError returns its values through its by-reference
  // arguments.
  ASSERT_EQ(vtable_info->Invoke(instance, feedprobe::kDispidGetLastError, DISPATCH_METHOD,
                                &last_error.params, nullptr, &exception, &argument_error),
            S_OK);
  EXPECT_EQ(last_error.code, 12029);
  EXPECT_EQ(BstrToUtf8(last_error.message), "no connection");
  // The https flag is recorded as 2.
  EXPECT_EQ(transport.calls, "connect(monitored,8080,user,secret,2)getLastError(42)");
}

// The transport's own Invoke puts the arguments in declared order with DispatchCall.
TEST_F(TypeLibraryTest, DispatchCallTakesAutomationArgumentsInDeclaredOrder) {
  RecordingTransport transport;
  ConnectArguments connect;
  DispatchCall call;
  // Prepare puts the arguments in declared order, so String(0) is the hostname taken from
  // values[4].
  ASSERT_EQ(call.Prepare(described_, feedprobe::kDispidConnect, IID_NULL, DISPATCH_METHOD,
                         &connect.params, nullptr),
            S_OK);
  feedprobe::OLE_HANDLE handle = 0;
  ASSERT_EQ(transport.connect(call.String(0), call.Int(1), call.String(2), call.String(3),
                              call.Int(4), &handle),
            S_OK);

  GetLastErrorArguments last_error;
  // The same DispatchCall is prepared again for a second call.
  ASSERT_EQ(call.Prepare(described_, feedprobe::kDispidGetLastError, IID_NULL, DISPATCH_METHOD,
                         &last_error.params, nullptr),
            S_OK);
  // IntOut and StringOut point into last_error's members, so getLastError writes there directly.
  ASSERT_EQ(transport.getLastError(static_cast<feedprobe::OLE_HANDLE>(call.Int(0)),
                                   call.IntOut(1), call.StringOut(2)),
            S_OK);
  EXPECT_EQ(last_error.code, 12029);
  EXPECT_EQ(BstrToUtf8(last_error.message), "no connection");
  EXPECT_EQ(transport.calls, "connect(monitored,8080,user,secret,2)getLastError(42)");

  // A text where the port goes: refused, naming the argument's index in rgvarg.
  VariantClear(&connect.values[3]);
  connect.values[3].vt = VT_BSTR;
  connect.values[3].bstrVal = BstrFromUtf8("8080");
  // It starts at 99 so the index that Prepare writes can be seen.
  UINT argument_error = 99;
  EXPECT_EQ(call.Prepare(described_, feedprobe::kDispidConnect, IID_NULL, DISPATCH_METHOD,
                         &connect.params, &argument_error),
            DISP_E_TYPEMISMATCH);
  // The port is declared argument 1, so with five arguments it sits at rgvarg index 5 - 1 - 1 = 3.
  EXPECT_EQ(argument_error, 3u);
}

}  // namespace
}  // namespace platform
