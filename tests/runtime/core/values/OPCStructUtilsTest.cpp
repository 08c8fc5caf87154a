/*
 * Checks the helpers that build, copy, clear and free OPC records and their strings, blobs and
 * variants, mostly in memory from the COM task allocator. The small builders below put strings,
 * variants and string arrays in that memory, and the tests then hand them to the function under
 * test, which becomes responsible for releasing them. Many releases have no visible result, so a
 * clean run under a memory checker is part of what these tests prove. Records filled with junk
 * bytes before a call show that initialising and copying treat their target as raw memory.
 */
#include "runtime/core/values/OPCStructUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "platform/com/objbase.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace quarnel::test {
namespace {

// Passes FALSE so that an empty text still yields an allocated empty string rather than null. The
// caller owns the copy and has to free it with CoTaskMemFree or hand it to a helper that does.
LPWSTR TaskString(const wchar_t* text) {
  LPWSTR copy = nullptr;
  CopyToTaskMemString(text, &copy, FALSE);
  return copy;
}

// Builds a task-memory array of deep copies, so the temporaries in the list may die after the call
// while the array keeps its own strings. Whoever receives it has to clear the elements before
// freeing the block.
VARIANT* TaskVariants(std::initializer_list<Var> values) {
  auto* array = static_cast<VARIANT*>(CoTaskMemAlloc(values.size() * sizeof(VARIANT)));
  VARIANT* next = array;
  for (const Var& value : values) {
    // CoTaskMemAlloc returns raw memory, and VariantCopy first clears its destination. Without
    // VariantInit it could try to free a garbage pointer.
    VariantInit(next);
    VariantCopy(next++, &value);
  }
  return array;
}

TEST(TaskMemStringTest, EmptyTextWithAndWithoutTheFlag) {
  // The output starts out pointing at a stack array, so CopyToTaskMemString has to overwrite the
  // pointer without freeing what it held. That is the difference from ReplaceTaskMemString in the
  // next test.
  wchar_t stale[] = L"stale";
  LPWSTR copy = stale;
  EXPECT_EQ(CopyToTaskMemString(L"", &copy, TRUE), S_OK);
  EXPECT_EQ(copy, nullptr);
  // The third argument decides what an empty text becomes: TRUE gave null above, FALSE gives an
  // allocated string that holds just the terminator and has to be freed.
  EXPECT_EQ(CopyToTaskMemString(L"", &copy, FALSE), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], L'\0');
  CoTaskMemFree(copy);
  EXPECT_EQ(CopyToTaskMemString(L"abc", nullptr, FALSE), E_INVALIDARG);
}

TEST(TaskMemStringTest, ReplaceFreesThePreviousCopy) {
  LPWSTR copy = TaskString(L"first");
  // The old string "first" is released inside the call and the pointer then refers to "second". No
  // assertion can see the release, so a missing one shows up only as a leak.
  EXPECT_EQ(ReplaceTaskMemString(L"second", &copy), S_OK);
  EXPECT_STREQ(copy, L"second");
  // A null old pointer is accepted, and an empty replacement becomes an allocated empty string,
  // not null.
  LPWSTR none = nullptr;
  EXPECT_EQ(ReplaceTaskMemString(L"", &none), S_OK);
  EXPECT_STREQ(none, L"");
  // Nothing here frees the two strings afterwards: the test relies on WStringFromTaskMem to
  // release the memory it reads, so neither pointer may be used after this.
  EXPECT_EQ(WStringFromTaskMem(copy), L"second");
  EXPECT_EQ(WStringFromTaskMem(none), L"");
}

TEST(ReadResultTest, ClearValueIfBadKeepsGoodUncertainAndLastKnown) {
  // Bits 0xC0 of the quality decide: 0xC0 is good and 0x40 uncertain, and both keep the value.
  // With those bits zero the quality is bad and the value is cleared, except for the last known
  // substatus 0x14. The lowest two bits are limit bits and must not matter: 0x17 & 0xFC is 0x14,
  // so 0x17 keeps its value too.
  const struct {
    WORD quality;
    bool cleared;
  } cases[] = {{0x18, true}, {0x00, true}, {0x20, true}, {0x1C, true}, {0x14, false}, {0x17, false},
               {0x40, false}, {0x44, false}, {0xC0, false}, {0xD8, false}};
  for (const auto& c : cases) {
    Var value = I4(5);
    ClearValueIfBad(c.quality, &value);
    EXPECT_EQ(value->vt, c.cleared ? VT_EMPTY : VT_I4) << c.quality;
  }
  Var text = Bstr(L"abc");  // a cleared string is freed (checked by the sanitizer)
  ClearValueIfBad(0x18, &text);
  EXPECT_EQ(text->vt, VT_EMPTY);
}

TEST(ReadResultTest, KeepErrorUnlessGood) {
  // Every row is run with the good quality 0xC0. There S_FALSE is turned into S_OK unless keep is
  // set, whereas the real failure E_FAIL survives even without it.
  const struct {
    HRESULT error;
    BOOL keep;
    HRESULT result;
  } cases[] = {{S_FALSE, 0, S_OK}, {S_FALSE, 1, S_FALSE}, {E_FAIL, 0, E_FAIL}, {S_OK, 0, S_OK}};
  for (const auto& c : cases) {
    HRESULT error = c.error;
    KeepErrorUnlessGood(0xC0, &error, c.keep);
    EXPECT_EQ(error, c.result) << c.error << " keep " << c.keep;
  }
}

TEST(ReadResultTest, ArraysAreCleanedPerIndexAndMayBeMissing) {
  WORD qualities[] = {0xC0, 0x18, 0x14};
  Var values[] = {I4(1), I4(2), I4(3)};
  VARIANT raw[3];
  // This copies the structures bit by bit, so raw and values share their contents. That works
  // because an I4 owns nothing; with strings, clearing both copies would free the same BSTR twice.
  for (int i = 0; i < 3; ++i) raw[i] = *&values[i];
  HRESULT errors[] = {S_FALSE, S_FALSE, E_FAIL};
  // Index 1 has the bad quality 0x18 and loses its value, while index 2 with 0x14 keeps it. With
  // keep FALSE both S_FALSE entries become S_OK, even the one of bad quality, and E_FAIL stays.
  ClearValueResults(3, qualities, raw, errors, FALSE);
  EXPECT_EQ(raw[0].vt, VT_I4);
  EXPECT_EQ(raw[1].vt, VT_EMPTY);
  EXPECT_EQ(raw[2].vt, VT_I4);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], S_OK);
  EXPECT_EQ(errors[2], E_FAIL);
  // Either the qualities or the values and errors may be null while the count is still 3; these
  // calls have to return without touching the missing arrays.
  ClearValueResults(3, nullptr, raw, errors, FALSE);
  ClearValueResults(3, qualities, nullptr, nullptr, FALSE);

  OPCITEMSTATE states[2];
  // The states live on the stack with undefined contents, so they are initialised before single
  // fields are set. Only the type is set below, not a number, because the checks look at nothing
  // else.
  for (OPCITEMSTATE& state : states) InitItemState(&state);
  states[0].wQuality = 0x18;
  states[0].vDataValue.vt = VT_R8;
  states[1].wQuality = 0x40;
  states[1].vDataValue.vt = VT_R8;
  HRESULT stateErrors[] = {S_FALSE, S_FALSE};
  // Keep is TRUE this time, so S_FALSE survives at index 0 although its value is cleared for the
  // bad quality 0x18. The uncertain 0x40 at index 1 keeps its value.
  ClearItemStateResults(2, states, stateErrors, TRUE);
  EXPECT_EQ(states[0].vDataValue.vt, VT_EMPTY);
  EXPECT_EQ(states[1].vDataValue.vt, VT_R8);
  EXPECT_EQ(stateErrors[0], S_FALSE);
  ClearItemStateResults(2, nullptr, stateErrors, TRUE);
}

TEST(CacheKeyTest, ValueQualityAndTimeStampReadThroughTheValue) {
  // Keys 2, 3 and 4 all map to 0 and so share one cache entry, while 1, 5 and 101 map to
  // themselves. Code that looks up the cache by an unmapped 2, 3 or 4 would miss that entry.
  const struct {
    DWORD key, mapped;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 5}, {101, 101}};
  for (const auto& c : cases) EXPECT_EQ(MapCacheKey(c.key), c.mapped) << c.key;

  // The 7 lands in dwReserved, and setting the value has to leave it alone.
  CHolderValue kind = {7, 0};
  SetHolderValue(&kind, 1);
  EXPECT_EQ(kind.dwReserved, 7u);
  EXPECT_EQ(kind.dwValue, 1u);
}

TEST(ItemStructTest, InitAndFreeItemRecords) {
  OPCITEMDEF defs[2];
  for (OPCITEMDEF& def : defs) {
    // The record is otherwise uninitialised. InitItemDef also resets the reserved word, unlike the
    // event initialiser, and has to null the pointers, because FreeItemDefArray later frees those
    // that were never set here.
    def.wReserved = 9;
    InitItemDef(&def);
  }
  EXPECT_EQ(defs[0].bActive, TRUE);
  EXPECT_EQ(defs[0].vtRequestedDataType, VT_EMPTY);
  EXPECT_EQ(defs[0].wReserved, 0);
  defs[0].szItemID = TaskString(L"Port.Device.Item");
  defs[1].szAccessPath = TaskString(L"path");
  defs[1].pBlob = static_cast<BYTE*>(CoTaskMemAlloc(4));
  defs[1].dwBlobSize = 4;
  // FreeItemDefArray releases the array block as well as what its records point to, so the records
  // are moved from the stack into task memory first. The byte copy transfers ownership: defs still
  // holds the same pointers and must not be freed too.
  auto* taskDefs = static_cast<OPCITEMDEF*>(CoTaskMemAlloc(sizeof defs));
  std::memcpy(taskDefs, defs, sizeof defs);
  FreeItemDefArray(2, taskDefs);

  auto* results = static_cast<OPCITEMRESULT*>(CoTaskMemAlloc(2 * sizeof(OPCITEMRESULT)));
  // One record owns a blob of 3 bytes and the other has none, so the release has to cope with a
  // null blob pointer.
  results[0] = OPCITEMRESULT{1, VT_I4, 0, OPC_READABLE, 3, static_cast<BYTE*>(CoTaskMemAlloc(3))};
  results[1] = OPCITEMRESULT{2, VT_R8, 0, OPC_WRITEABLE, 0, nullptr};
  FreeItemResultRecords(2, results);

  // This record stays on the stack: FreeItemAttributes releases what the record owns but not the
  // record itself, and leaves its string null and its variant empty.
  OPCITEMATTRIBUTES attributes{};
  attributes.szItemID = TaskString(L"a");
  attributes.vEUInfo.vt = VT_BSTR;
  attributes.vEUInfo.bstrVal = SysAllocString(L"units");
  FreeItemAttributes(&attributes);
  EXPECT_EQ(attributes.szItemID, nullptr);
  EXPECT_EQ(attributes.vEUInfo.vt, VT_EMPTY);

  // A null array is accepted even with a count of 3, so callers need not check for one before
  // freeing.
  FreeItemDefArray(3, nullptr);
  FreeItemResultRecords(3, nullptr);
  FreeVariantArray(3, nullptr);
  FreeItemAttributes(nullptr);
}

TEST(ItemStructTest, ResultArraysAreFreedTogether) {
  auto* handles = static_cast<OPCHANDLE*>(CoTaskMemAlloc(2 * sizeof(OPCHANDLE)));
  auto* qualities = static_cast<WORD*>(CoTaskMemAlloc(2 * sizeof(WORD)));
  // The parallel arrays are released in one call. The count is needed because the variants have to
  // be cleared one by one, here a string and an empty value, before their block goes. The last two
  // arrays may be null.
  FreeItemResultArrays(2, handles, TaskVariants({Bstr(L"x"), Empty()}), qualities, nullptr, nullptr);

  OPCITEMSTATE states[2];
  for (OPCITEMSTATE& state : states) InitItemState(&state);
  states[1].vDataValue.vt = VT_BSTR;
  states[1].vDataValue.bstrVal = SysAllocString(L"text");
  // Clears the elements in place and does not free the array, which is why states on the stack may
  // be passed.
  ClearItemStateArray(2, states);
  EXPECT_EQ(states[1].vDataValue.vt, VT_EMPTY);
  ClearItemStateArray(2, nullptr);
}

TEST(ItemPropertyTest, BlankRecordsAndAppendedStrings) {
  CItemPropertyBuffer buffer;
  // The capacity is 3 but the count starts at 0, since no record has been filled in yet.
  ASSERT_TRUE(AllocItemPropertyArray(3, &buffer));
  EXPECT_EQ(buffer.dwCount, 0u);
  EXPECT_EQ(buffer.dwCapacity, 3u);
  for (DWORD i = 0; i < 3; ++i) {
    // Records beyond the count are already valid: their strings are allocated empty texts rather
    // than null, so the whole capacity has to be walked to free them, before the array that holds
    // the pointers.
    OPCITEMPROPERTY& record = buffer.pItemProperties[i];
    EXPECT_STREQ(record.szItemID, L"");
    EXPECT_STREQ(record.szDescription, L"");
    EXPECT_EQ(record.vValue.vt, VT_EMPTY);
    EXPECT_EQ(record.hrErrorID, S_OK);
    CoTaskMemFree(record.szItemID);
    CoTaskMemFree(record.szDescription);
  }
  CoTaskMemFree(buffer.pItemProperties);

  DWORD count = 0;
  DWORD ids[2];
  VARTYPE types[2];
  LPWSTR texts[2];
  // Each call writes its id, type and text at the index held in count and then raises count, so
  // the second lands at index 1. The function is told no capacity, so the caller has to make sure
  // that all three arrays have room.
  EXPECT_EQ(AppendStringResult(&count, ids, types, texts, 1, VT_I2, L"Item Canonical Data Type"), S_OK);
  EXPECT_EQ(AppendStringResult(&count, ids, types, texts, 5000, VT_BSTR, L"Vendor"), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ids[1], 5000u);
  EXPECT_EQ(types[0], VT_I2);
  EXPECT_STREQ(texts[0], L"Item Canonical Data Type");
  // The texts were copied into task memory, so they are freed here although the arguments were
  // literals.
  for (LPWSTR text : texts) CoTaskMemFree(text);
}

TEST(EventStructTest, InitKeepsOnlyTheReservedWord) {
  ONEVENTSTRUCT event;
  // The junk bytes expose any field that the initialiser forgets. They also fill the pointers, so
  // InitOnEventStruct must not try to free what it finds.
  std::memset(&event, 0xAB, sizeof event);
  event.wReserved = 0x1234;
  InitOnEventStruct(&event);
  EXPECT_EQ(event.wReserved, 0x1234);
  EXPECT_EQ(event.szSource, nullptr);
  EXPECT_EQ(event.dwNumEventAttrs, 0u);
  EXPECT_EQ(event.pEventAttributes, nullptr);
  EXPECT_EQ(event.ftActiveTime.dwHighDateTime, 0u);
}

TEST(EventStructTest, CopyWithoutAttributesAndActor) {
  ONEVENTSTRUCT source{};
  source.szSource = TaskString(L"Area.Source");
  source.szMessage = TaskString(L"High");
  source.dwSeverity = 500;
  source.wQuality = 0xC0;
  source.wReserved = 3;
  source.ftTime = FILETIME{1, 2};
  ONEVENTSTRUCT copy;
  // The target holds junk pointers, so a copy that released the old contents first would crash
  // here. It has to be treated as raw memory, which means that a used target needs
  // ClearOnEventStruct beforehand.
  std::memset(&copy, 0xCD, sizeof copy);
  EXPECT_EQ(CopyOnEventStruct(&source, &copy), S_OK);
  EXPECT_STREQ(copy.szSource, L"Area.Source");
  // Equal text at a different address shows a deep copy, which is what lets both records be
  // cleared independently below.
  EXPECT_NE(copy.szSource, source.szSource);
  EXPECT_STREQ(copy.szMessage, L"High");
  // Strings that are null in the source stay null in the copy and do not turn into empty texts.
  EXPECT_EQ(copy.szConditionName, nullptr);
  EXPECT_EQ(copy.szActorID, nullptr);
  EXPECT_EQ(copy.pEventAttributes, nullptr);
  EXPECT_EQ(copy.dwNumEventAttrs, 0u);
  EXPECT_EQ(copy.dwSeverity, 500u);
  EXPECT_EQ(copy.wReserved, 3);
  EXPECT_EQ(copy.ftTime.dwHighDateTime, 2u);
  ClearOnEventStruct(&copy);
  ClearOnEventStruct(&source);
  EXPECT_EQ(source.szSource, nullptr);
}

TEST(EventStructTest, CopyWithAttributesAndStrings) {
  ONEVENTSTRUCT source{};
  source.szConditionName = TaskString(L"LEVEL");
  source.szSubconditionName = TaskString(L"HI");
  source.szActorID = TaskString(L"operator");
  source.dwNumEventAttrs = 2;
  source.pEventAttributes = TaskVariants({Bstr(L"comment"), R8(4.5)});
  ONEVENTSTRUCT copy{};
  EXPECT_EQ(CopyOnEventStruct(&source, &copy), S_OK);
  EXPECT_STREQ(copy.szConditionName, L"LEVEL");
  EXPECT_STREQ(copy.szSubconditionName, L"HI");
  EXPECT_STREQ(copy.szActorID, L"operator");
  ASSERT_EQ(copy.dwNumEventAttrs, 2u);
  // The array and the strings inside it must both be new. If either were shared, the two clears at
  // the end would free it twice.
  ASSERT_NE(copy.pEventAttributes, source.pEventAttributes);
  EXPECT_TRUE(SameValue(copy.pEventAttributes[0], Bstr(L"comment").Get()));
  EXPECT_NE(copy.pEventAttributes[0].bstrVal, source.pEventAttributes[0].bstrVal);
  EXPECT_TRUE(SameValue(copy.pEventAttributes[1], R8(4.5).Get()));
  ClearOnEventStruct(&copy);
  ClearOnEventStruct(&source);
  // Clearing resets the pointer and the count together, so the record is left consistent and
  // empty.
  EXPECT_EQ(source.pEventAttributes, nullptr);
  EXPECT_EQ(source.dwNumEventAttrs, 0u);
}

TEST(EventStructTest, CopyOfAnAttributeCountWithoutArrayFailsCleanly) {
  ONEVENTSTRUCT source{};
  source.szSource = TaskString(L"s");
  // The record announces one attribute but has no array. The copy has to refuse it and leave the
  // target empty, even though the source string could have been copied.
  source.dwNumEventAttrs = 1;
  ONEVENTSTRUCT copy{};
  EXPECT_EQ(CopyOnEventStruct(&source, &copy), E_INVALIDARG);
  EXPECT_EQ(copy.szSource, nullptr);
  EXPECT_EQ(copy.dwNumEventAttrs, 0u);
  // Brings the count back in line with the missing array before the record is cleared.
  source.dwNumEventAttrs = 0;
  ClearOnEventStruct(&source);
}

// Like TaskVariants, but for strings: the array and each string are separate blocks. A null text
// stays a null entry, so a list with gaps can be built.
LPWSTR* TaskStrings(std::initializer_list<const wchar_t*> texts) {
  auto* array = static_cast<LPWSTR*>(CoTaskMemAlloc(texts.size() * sizeof(LPWSTR)));
  LPWSTR* next = array;
  for (const wchar_t* text : texts) *next++ = text == nullptr ? nullptr : TaskString(text);
  return array;
}

TEST(ConditionStateTest, InitKeepsReservedAndFreeReleasesEverything) {
  OPCCONDITIONSTATE state;
  // Every byte is junk at first; afterwards wReserved2 has to keep the 0x55 set here while
  // wReserved1 and the pointers are zeroed.
  std::memset(&state, 0xEE, sizeof state);
  state.wReserved2 = 0x55;
  InitConditionState(&state);
  EXPECT_EQ(state.wReserved2, 0x55);
  EXPECT_EQ(state.wReserved1, 0);
  EXPECT_EQ(state.pszSCNames, nullptr);

  state.szActiveSubCondition = TaskString(L"HI");
  state.szASCDefinition = TaskString(L"Value > 10");
  state.szASCDescription = TaskString(L"High");
  state.szAcknowledgerID = TaskString(L"operator");
  state.szComment = TaskString(L"seen");
  // The count of 2 applies to the three string arrays and the severities, and dwNumEventAttrs
  // below to the attributes and errors. The counts have to match the arrays, as freeing walks them
  // by these numbers.
  state.dwNumSCs = 2;
  state.pszSCNames = TaskStrings({L"HI", L"LO"});
  // The null second entry checks that freeing copes with a gap in a string array.
  state.pszSCDefinitions = TaskStrings({L"> 10", nullptr});
  state.pszSCDescriptions = TaskStrings({L"High", L"Low"});
  state.pdwSCSeverities = static_cast<DWORD*>(CoTaskMemAlloc(2 * sizeof(DWORD)));
  state.dwNumEventAttrs = 1;
  state.pEventAttributes = TaskVariants({Bstr(L"attribute")});
  state.pErrors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT)));

  FreeConditionState(&state);  // leaks and double frees show under the sanitizer
  EXPECT_EQ(state.szActiveSubCondition, nullptr);
  EXPECT_EQ(state.szComment, nullptr);
  EXPECT_EQ(state.pszSCNames, nullptr);
  EXPECT_EQ(state.pdwSCSeverities, nullptr);
  EXPECT_EQ(state.pEventAttributes, nullptr);
  EXPECT_EQ(state.pErrors, nullptr);
  // The first call left null pointers behind, so a second one finds nothing to free. A null record
  // is accepted as well.
  FreeConditionState(&state);
  FreeConditionState(nullptr);
}

}  // namespace
}  // namespace quarnel::test
