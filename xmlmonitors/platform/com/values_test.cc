// GUID text, BSTRs with their UTF-8 conversions, and the arguments of dispatch calls: the
// values that cross component interfaces, the same on both builds (on Windows the BSTRs and
// VARIANTs are oleaut32's).
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

namespace platform {
namespace {

// The input mixes letter cases, and printing gives the uppercase registry form with braces.
TEST(Guid, ParsesAndPrintsRegistryFormat) {
  GUID guid;
  ASSERT_EQ(ParseGuid("{ccc1d3d4-8E57-11D4-9E8D-006008CB5184}", &guid), S_OK);
  EXPECT_EQ(guid.Data1, 0xCCC1D3D4u);
  EXPECT_EQ(guid.Data4[7], 0x84);
  EXPECT_EQ(GuidToString(guid), "{CCC1D3D4-8E57-11D4-9E8D-006008CB5184}");
  // The rejected inputs are an empty text, one without braces, one that is not hexadecimal, one
  // whose last digit is not hexadecimal, and one with a digit too many.
  for (const char* bad : {"", "CCC1D3D4-8E57-11D4-9E8D-006008CB5184", "{not-a-guid}",
                          "{CCC1D3D4-8E57-11D4-9E8D-006008CB518G}",
                          "{CCC1D3D4-8E57-11D4-9E8D-006008CB51845}"}) {
    EXPECT_EQ(ParseGuid(bad, &guid), CO_E_CLASSSTRING) << bad;
    // A rejected parse leaves the output as kNullGuid rather than a partial value.
    EXPECT_EQ(guid, kNullGuid);
  }
}

TEST(Bstr, KeepsLengthAndConvertsUtf8) {
  BString text("grüße € 𝄞");
  // There are 10 UTF-16 units because the first eight characters take one unit each and the clef
  // takes a surrogate pair.
  EXPECT_EQ(SysStringLen(text.get()), 10u);
  EXPECT_EQ(text.Utf8(), "grüße € 𝄞");
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  const OLECHAR with_zero[] = {'a', 0, 'b'};
  // The zero unit counts toward the length and survives conversion to UTF-8.
  BSTR embedded = SysAllocStringLen(with_zero, 3);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(BstrToUtf8(embedded), std::string("a\0b", 3));
  SysFreeString(embedded);
  // Neither 0xFF nor 0xFE is a lead byte, so each becomes U+FFFD, which is three bytes in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xff\xfe").data(), 2), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DispatchCall, PlacesPositionalAndNamedArgumentsAndRefusesWhatDoesNotFit) {
  // add has three parameters, but sum is the retval, so Invoke takes two arguments: a at position
  // 0 and b at position 1.
  const InterfaceDescription sample{
      kNullGuid, "ISample", "", TYPEFLAG_FDUAL,
      {{"add", 1, "", {{"a", VT_I4, PARAMFLAG_FIN}, {"b", VT_I4, PARAMFLAG_FIN},
                       {"sum", VT_I4 | VT_BYREF, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}}}}};
  VARIANT arguments[2];  // last first: b = 3, then a = 2
  for (VARIANT& v : arguments) {
    VariantInit(&v);
    v.vt = VT_I4;
  }
  arguments[0].lVal = 3;
  arguments[1].lVal = 2;
  // Named ids are parameter positions, and named arguments fill the first rgvarg entries in order.
  DISPID b_then_a[] = {1, 0}, only_b[] = {1}, only_a[] = {0}, beyond[] = {2}, twice[] = {1, 1};
  constexpr uint16_t kGet = 2;
  // In "b named", rgvarg[0] goes to b and rgvarg[1] to a. In "a named but also positional", a is
  // named with 3 while positional rgvarg[1] also lands on position 0, so b is left without a
  // value. Position 2 is the retval, not an argument.
  struct Case {
    const char* what;
    DISPID id;
    IID iid;
    uint16_t flags;
    DISPID* named;
    uint32_t named_count;
    HRESULT expected;
  } cases[] = {
      {"positional", 1, IID_NULL, DISPATCH_METHOD, nullptr, 0, S_OK},
      {"b named", 1, IID_NULL, DISPATCH_METHOD, only_b, 1, S_OK},
      {"both named", 1, IID_NULL, DISPATCH_METHOD | kGet, b_then_a, 2, S_OK},
      {"a named but also positional", 1, IID_NULL, DISPATCH_METHOD, only_a, 1,
       DISP_E_PARAMNOTFOUND},
      {"a name beyond the arguments", 1, IID_NULL, DISPATCH_METHOD, beyond, 1,
       DISP_E_PARAMNOTFOUND},
      {"one name twice", 1, IID_NULL, DISPATCH_METHOD, twice, 2, DISP_E_PARAMNOTFOUND},
      {"unknown member", 9, IID_NULL, DISPATCH_METHOD, nullptr, 0, DISP_E_MEMBERNOTFOUND},
      {"a property read", 1, IID_NULL, kGet, nullptr, 0, DISP_E_MEMBERNOTFOUND},
      {"an interface id", 1, IID_IDispatch, DISPATCH_METHOD, nullptr, 0,
       DISP_E_UNKNOWNINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case passes the same two values, so only the named ids, member, interface and flags
    // differ.
    DISPPARAMS params{arguments, c.named, 2, c.named_count};
    DispatchCall call;
    ASSERT_EQ(call.Prepare(sample, c.id, c.iid, c.flags, &params, nullptr), c.expected);
    if (c.expected == S_OK) {
      // Every accepted case yields a = 2 and b = 3 however the values were named.
      EXPECT_EQ(call.Int(0), 2);
      EXPECT_EQ(call.Int(1), 3);
    }
  }
}

}  // namespace
}  // namespace platform
