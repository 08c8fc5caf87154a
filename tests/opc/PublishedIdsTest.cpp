/*
 * Pins the identifiers and stream layouts that OPC clients and servers must agree on. Each table
 * entry pairs a GUID constant from the opc headers with its expected text, and one parameterised
 * test formats the constant and compares the two, so a wrong digit fails under the name of its
 * constant. The stream header offsets are checked by static assertions instead, so a moved field
 * stops the build before a test can run. A new identifier needs only another table entry.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "opc/opc_ae.h"
#include "opc/opccomn.h"
#include "opc/opcda.h"

namespace {

// One table row. The id points at the GUID constant itself, so the test reads the same object that
// other code links against.
struct PublishedId {
  const char* name;
  const GUID* id;
  const wchar_t* text;
};

class PublishedIdTest : public ::testing::TestWithParam<PublishedId> {};

// Interface and category IDs are the published ones, or clients cannot find the server.
TEST_P(PublishedIdTest, MatchesThePublishedText) {
  wchar_t text[40] = {};
  // StringFromGUID2 returns the number of characters written including the terminator: 36 for
  // digits and hyphens, 2 braces and 1 null make 39. It returns 0 when the buffer is too short.
  ASSERT_EQ(StringFromGUID2(*GetParam().id, text, 40), 39);
  // Building a std::wstring makes this compare characters; two bare wchar_t pointers would be
  // compared by address.
  EXPECT_EQ(std::wstring(text), GetParam().text);
}

// Uses the constant's name twice, as the text of the test name and as the address to read. The
// adjacent literals join into one wide string with the braces that StringFromGUID2 writes. The
// digits in the table must be upper case, since that is how the function formats them.
#define PUBLISHED(name, text) PublishedId{#name, &name, L"{" text "}"}

// The lambda at the end names each case after its constant. Test names must be unique and hold
// only letters, digits and underscores, so a constant may be listed only once.
INSTANTIATE_TEST_SUITE_P(
    Table, PublishedIdTest,
    ::testing::Values(PUBLISHED(CATID_OPCDAServer10, "63D5F430-CFE4-11D1-B2C8-0060083BA1FB"),
                      PUBLISHED(CATID_OPCDAServer20, "63D5F432-CFE4-11D1-B2C8-0060083BA1FB"),
                      PUBLISHED(CATID_OPCDAServer30, "CC603642-66D7-48F1-B69A-B625E73652D7"),
                      PUBLISHED(CATID_OPCAEServer10, "58E13251-AC87-11D1-84D5-00608CB8A7E9"),
                      PUBLISHED(IID_IOPCShutdown, "F31DFDE1-07B6-11D2-B2D8-0060083BA1FB"),
                      PUBLISHED(IID_IOPCCommon, "F31DFDE2-07B6-11D2-B2D8-0060083BA1FB"),
                      PUBLISHED(IID_IOPCServerList, "13486D50-4821-11D2-A494-3CB306C10000"),
                      PUBLISHED(IID_IOPCServer, "39C13A4D-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCServerPublicGroups, "39C13A4E-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCBrowseServerAddressSpace, "39C13A4F-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCGroupStateMgt, "39C13A50-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCPublicGroupStateMgt, "39C13A51-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCSyncIO, "39C13A52-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCAsyncIO, "39C13A53-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCItemMgt, "39C13A54-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IEnumOPCItemAttributes, "39C13A55-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCDataCallback, "39C13A70-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCAsyncIO2, "39C13A71-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCItemProperties, "39C13A72-011E-11D0-9675-0020AFD8ADB3"),
                      PUBLISHED(IID_IOPCItemDeadbandMgt, "5946DA93-8B39-4EC8-AB3D-AA73DF5BC86F"),
                      PUBLISHED(IID_IOPCItemSamplingMgt, "3E22D313-F08B-41A5-86C8-95E95CB49FFC"),
                      PUBLISHED(IID_IOPCBrowse, "39227004-A18F-4B57-8B0A-5235670F4468"),
                      PUBLISHED(IID_IOPCItemIO, "85C0B427-2893-4CBC-BD78-E5FC5146F08F"),
                      PUBLISHED(IID_IOPCSyncIO2, "730F5F0F-55B1-4C81-9E18-FF8A0904E1FA"),
                      PUBLISHED(IID_IOPCAsyncIO3, "0967B97B-36EF-423E-B6F8-6BFF1E40D39D"),
                      PUBLISHED(IID_IOPCGroupStateMgt2, "8E368666-D72E-4F78-87ED-647611C61C9F"),
                      PUBLISHED(IID_IOPCEventServer, "65168851-5783-11D1-84A0-00608CB8A7E9"),
                      PUBLISHED(IID_IOPCEventSubscriptionMgt, "65168855-5783-11D1-84A0-00608CB8A7E9"),
                      PUBLISHED(IID_IOPCEventAreaBrowser, "65168857-5783-11D1-84A0-00608CB8A7E9"),
                      PUBLISHED(IID_IOPCEventSink, "6516885F-5783-11D1-84A0-00608CB8A7E9"),
                      PUBLISHED(IID_IOPCEventServer2, "71BBE88E-9564-4BCD-BCFC-71C558D94F2D"),
                      PUBLISHED(IID_IOPCEventSubscriptionMgt2, "94C955DC-3684-4CCB-AFAB-F898CE19AAC3")),
    [](const auto& info) { return std::string(info.param.name); });

// The DA 1.0 stream headers are written as they stand; their offsets are part of the format.
static_assert(offsetof(OPCGROUPHEADER, hrStatus) == 16);
// The quality word ends at byte 10 and the timestamp starts at 12, so two bytes lie between them
// and are part of the stream too.
static_assert(offsetof(OPCITEMHEADER1, wQuality) == 8 && offsetof(OPCITEMHEADER1, ftTimeStampItem) == 12);
static_assert(offsetof(OPCITEMHEADER2, wReserved) == 10);
static_assert(offsetof(OPCGROUPHEADERWRITE, hrStatus) == 12 && offsetof(OPCITEMHEADERWRITE, dwError) == 4);

}  // namespace
