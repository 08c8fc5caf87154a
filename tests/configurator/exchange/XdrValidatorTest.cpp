// XDR schemas of the subset the configurator writes, read from files, and XML files checked
// against them: the refusals of the schema side, every value type, the content rules and the
// files that must not load.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "configurator/exchange/XdrSchema.h"
#include "configurator/exchange/XdrValidator.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

// The binary mode keeps each \n a single byte, so the bytes written are the bytes of the text. The
// temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a test loads it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads the bytes back untranslated, for an exact comparison. The empty braces are the
// end-of-stream iterator. A file that cannot be opened gives an empty string, so the comparison
// that follows fails rather than this function.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The text with its first occurrence of from replaced; fails the test when from is not there.
std::string Edit(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The test goes on
  // after the failure, so the next line checks again before replace, which would throw on npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The shape of the configuration's schema, small: declarations before their use, the root-level
// tables in Configuration, an id/idref pair, and "info" under an open model.
const std::string kSchema =
    "<?xml version=\"1.0\"?>\n"
    "<!--company=\"Brevant\"-->\n"
    "<Schema name=\"ConfigurationSchema\" xmlns=\"urn:schemas-microsoft-com:xml-data\" "
    "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n"
    "<AttributeType name=\"DataItems_Name\" dt:type=\"string\"/>\n"
    "<AttributeType name=\"DataItems_Scale\" dt:type=\"r8\" default=\"1\"/>\n"
    "<AttributeType name=\"DataItems_Count\" dt:type=\"i4\" required=\"no\"/>\n"
    "<AttributeType name=\"DataItems_Enabled\" dt:type=\"boolean\"/>\n"
    "<AttributeType name=\"DataItems_Conversion\" dt:type=\"idref\"/>\n"
    "<ElementType name=\"DataItems\" content=\"textOnly\"><attribute type=\"DataItems_Name\"/>"
    "<attribute type=\"DataItems_Scale\"/><attribute type=\"DataItems_Count\"/><attribute type=\"DataItems_Enabled\"/>"
    "<attribute type=\"DataItems_Conversion\"/></ElementType>\n"
    "<AttributeType name=\"Ports_Name\"/>\n"
    "<ElementType name=\"Ports\" content=\"mixed\"><attribute type=\"Ports_Name\"/>"
    "<element type=\"DataItems\" minOccurs=\"0\"/></ElementType>\n"
    "<ElementType name=\"AddressSpaceRoot\" content=\"mixed\"><element type=\"Ports\" minOccurs=\"0\"/></ElementType>\n"
    "<AttributeType name=\"Conversions_ID\" dt:type=\"id\"/>\n"
    "<AttributeType name=\"Conversions_Name\" dt:type=\"string\"/>\n"
    "<ElementType name=\"Conversions\" content=\"textOnly\"><attribute type=\"Conversions_ID\"/>"
    "<attribute type=\"Conversions_Name\"/></ElementType>\n"
    "<ElementType name=\"ConversionsRoot\" content=\"mixed\"><element type=\"Conversions\" minOccurs=\"0\"/>"
    "</ElementType>\n"
    "<ElementType name=\"Configuration\" content=\"eltOnly\"><element type=\"AddressSpaceRoot\" minOccurs=\"0\"/>"
    "<element type=\"ConversionsRoot\" minOccurs=\"0\"/></ElementType>\n"
    "<AttributeType name=\"company\"/>\n"
    "<ElementType name=\"info\" model=\"open\"><attribute type=\"company\"/></ElementType>\n"
    "</Schema>\n";

// Several values here are valid only because of a lenient rule. Ports_ParentID is declared nowhere
// and passes under the open model, the blanks around 1.5e3 are ignored, and Conversions_9 is an
// idref that no id in the file matches. The tests edit these exact texts, so a change here can
// leave an Edit without its match.
const std::string kAddressSpace =
    "<AddressSpaceRoot>Address Space\n"
    "<Ports Ports_Name=\"COM1\" Ports_ParentID=\"7\">COM1\n"
    "<DataItems DataItems_Name=\"T1\" DataItems_Scale=\" 1.5e3 \" DataItems_Count=\"-12\" DataItems_Enabled=\"1\" "
    "DataItems_Conversion=\"Conversions_9\">T1</DataItems>\n"
    "</Ports>\n"
    "</AddressSpaceRoot>\n";
// The second row leaves out Conversions_Name, which is allowed because the attribute is not
// declared as required. Its id is the one the duplicate and malformed id cases replace.
const std::string kConversions =
    "<ConversionsRoot>Conversions\n"
    "<Conversions Conversions_ID=\"Conversions_3\" Conversions_Name=\"Scale\">Scale</Conversions>\n"
    "<Conversions Conversions_ID=\"Conversions_4\">Other</Conversions>\n"
    "</ConversionsRoot>\n";
const std::string kHead =
    "<?xml version=\"1.0\"?>\n"
    "<Configuration>\n"
    "<info company=\"Brevant\" date=\"2024-01-01T00:00:00\"/>\n";
const std::string kInstance = kHead + kAddressSpace + kConversions + "</Configuration>\n";

// Each test gets its own fixture object and so its own folder. Within a test the two file names
// are reused: every load or validation overwrites the file of the one before.
class XdrValidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schemaPath_ = folder_.File("schema.xml");
    dataPath_ = folder_.File("data.xml");
  }

  // Loads the schema text; the reason when it is refused, "" when it loads.
  std::string LoadSchema(const std::string& text, CXdrSchema& schema) {
    WriteText(schemaPath_, text);
    std::string reason;
    return schema.Load(schemaPath_, reason) ? "" : reason;
  }

  // Writes and loads kSchema anew on each call, then checks the instance with a new validator, so
  // no id or reason of an earlier call can affect the result. The reason is overwritten even when
  // the file is valid.
  UINT Validate(const std::string& instance, std::string& reason) {
    CXdrSchema schema;
    // A schema that does not load is reported here, apart from whatever the validation then
    // returns. ASSERT cannot be used because the function returns a value.
    EXPECT_EQ(LoadSchema(kSchema, schema), "");
    WriteText(dataPath_, instance);
    // The second argument names the element the document must have as its root; the comparison is
    // case-sensitive, as the "root configuration" case shows.
    CXdrValidator validator(schema, "Configuration");
    const UINT result = validator.Validate(dataPath_);
    reason = validator.Reason();
    return result;
  }

  TempFolder folder_;
  std::string schemaPath_;
  std::string dataPath_;
};

// Each case spoils one place of kSchema and expects Load to refuse it with the exact message. This
// pins the line number and the quoted names as well as the refusal.
TEST_F(XdrValidatorTest, ASchemaOutsideTheSubsetIsRefusedWithItsReason) {
  struct SCase {
    const char* what;
    std::string text;
    // A trailing blank marks a reason that is only the beginning of the message, used where the
    // rest is the XML parser's own wording.
    std::string reason;
  };
  const SCase cases[] = {
      {"foreign element", Edit(kSchema, "<AttributeType name=\"company\"/>", "<description>x</description>"),
       "Line 18: the element \"description\" inside \"Schema\" is outside the XDR subset."},
      {"local AttributeType",
       Edit(kSchema, "<attribute type=\"company\"/>", "<AttributeType name=\"x\"/>"),
       "Line 19: the element \"AttributeType\" inside \"ElementType\" is outside the XDR subset."},
      {"dt:type of an ElementType", Edit(kSchema, "name=\"info\"", "name=\"info\" dt:type=\"string\""),
       "Line 19: the attribute \"dt:type\" of \"ElementType\" is outside the XDR subset."},
      {"content", Edit(kSchema, "content=\"textOnly\"", "content=\"text\""),
       "Line 9: \"text\" is not a value of the attribute \"content\" of \"ElementType\"."},
      {"maxOccurs", Edit(kSchema, "minOccurs=\"0\"", "maxOccurs=\"2\""),
       "Line 11: \"2\" is not a value of the attribute \"maxOccurs\" of \"element\"."},
      {"minOccurs", Edit(kSchema, "minOccurs=\"0\"", "minOccurs=\"2\""),
       "Line 11: \"2\" is not a value of the attribute \"minOccurs\" of \"element\"."},
      {"required", Edit(kSchema, "required=\"no\"", "required=\"false\""),
       "Line 6: \"false\" is not a value of the attribute \"required\" of \"AttributeType\"."},
      {"data type", Edit(kSchema, "dt:type=\"r8\"", "dt:type=\"float\""),
       "Line 5: the dt:type \"float\" of the AttributeType \"DataItems_Scale\" is outside the XDR subset."},
      {"default of its type", Edit(kSchema, "default=\"1\"", "default=\"one\""),
       "Line 5: the default \"one\" of the AttributeType \"DataItems_Scale\" is not a valid r8."},
      {"undeclared element type", Edit(kSchema, "<element type=\"Ports\"", "<element type=\"Port\""),
       "Line 12: the element \"Port\" of the ElementType \"AddressSpaceRoot\" has no ElementType."},
      {"undeclared attribute type", Edit(kSchema, "<attribute type=\"Ports_Name\"/>", "<attribute type=\"Name\"/>"),
       "Line 11: the attribute \"Name\" of the ElementType \"Ports\" has no AttributeType."},
      {"ElementType twice", Edit(kSchema, "name=\"ConversionsRoot\"", "name=\"Conversions\""),
       "Line 16: the ElementType \"Conversions\" is declared twice."},
      {"AttributeType twice", Edit(kSchema, "name=\"Conversions_Name\"", "name=\"Conversions_ID\""),
       "Line 14: the AttributeType \"Conversions_ID\" is declared twice."},
      {"children of textOnly", Edit(kSchema, "content=\"mixed\"><attribute", "content=\"textOnly\"><attribute"),
       "Line 11: the ElementType \"Ports\" lists elements but its content is textOnly."},
      {"mixed in order", Edit(kSchema, "content=\"mixed\"><attribute", "content=\"mixed\" order=\"seq\"><attribute"),
       "Line 11: the ElementType \"Ports\" has mixed content, which needs order many."},
      {"foreign namespace", Edit(kSchema, "xmlns=\"urn:schemas-microsoft-com:xml-data\"", "xmlns=\"urn:x\""),
       "Line 3: the element \"Schema\" is not an XDR element."},
      {"text", Edit(kSchema, "</Schema>", "text</Schema>"), "Line 20: text is not allowed in \"Schema\"."},
      {"not well-formed", Edit(kSchema, "</Schema>", "</Schem>"), "Line 20: "},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CXdrSchema schema;
    const std::string reason = LoadSchema(c.text, schema);
    if (c.reason.back() == ' ') {
      EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
      EXPECT_GT(reason.size(), c.reason.size());
    } else {
      EXPECT_EQ(reason, c.reason);
    }
  }
}

// Saving must add and drop nothing: an attribute written out with its default value, such as
// required="no", stays, and one left out, such as the order of Ports, is not filled in. Only the
// line breaks between tags differ from kSchema.
TEST_F(XdrValidatorTest, ALoadedSchemaIsSavedAsItStands) {
  CXdrSchema schema;
  ASSERT_EQ(LoadSchema(kSchema, schema), "");
  // Replaces the whole comment list with the one comment that kSchema has ahead of its Schema
  // element, so the expected text can keep it.
  schema.comments = {"company=\"Brevant\""};
  const std::string saved = folder_.File("saved.xml");
  std::string error;
  ASSERT_EQ(schema.Save(saved, error), S_OK) << error;
  std::string expected = kSchema;
  // The saved file has no line breaks between tags, so they are removed from the expected text as
  // well. at is the position of ">", hence at + 1 is the line break. Each pass removes one match
  // and the search starts over, until none is left. The break after the final Schema tag stays,
  // since no "<" follows it.
  for (size_t at = expected.find(">\n<"); at != std::string::npos; at = expected.find(">\n<")) expected.erase(at + 1, 1);
  // The loop also joined the XML declaration to the comment, but the saved file does have a line
  // break there, so it is put back.
  expected = Edit(expected, "?><!--", "?>\n<!--");
  EXPECT_EQ(FileText(saved), expected);
}

TEST_F(XdrValidatorTest, TheConfigurationShapeValidatesUnderItsOpenModels) {
  std::string reason;
  EXPECT_EQ(Validate(kInstance, reason), kXmlFileValid) << reason;
  // An unlisted child is allowed under an open model and checked by its own ElementType.
  EXPECT_EQ(Validate(Edit(kInstance, "COM1\n", "COM1\n<Extra><Ports>x<DataItems>y</DataItems></Ports></Extra>\n"),
                     reason),
            kXmlFileValid)
      << reason;
  EXPECT_EQ(Validate(Edit(kInstance, "COM1\n", "COM1\n<Conversions Conversions_ID=\"a b\"/>\n"), reason),
            kXmlFileNotValid);
  EXPECT_EQ(reason,
            "Line 6: the attribute \"Conversions_ID\" of \"Conversions\" holds \"a b\", which is not a valid id.");
}

// Each a small edit of a valid file: 40057 with the rule, the element or attribute and the line.
TEST_F(XdrValidatorTest, FilesBreakingARuleAreRefusedWithRuleNameAndLine) {
  struct SCase {
    const char* what;
    std::string text;
    std::string reason;
  };
  const SCase cases[] = {
      {"ConversionsRoot before AddressSpaceRoot", kHead + kConversions + kAddressSpace + "</Configuration>",
       "Line 8: the element \"AddressSpaceRoot\" is out of order in \"Configuration\" (order seq)."},
      {"AddressSpaceRoot twice", Edit(kInstance, "<ConversionsRoot>", "<AddressSpaceRoot/>\n<ConversionsRoot>"),
       "Line 9: the element \"AddressSpaceRoot\" occurs in \"Configuration\" more often than its maxOccurs 1 allows."},
      {"element inside DataItems", Edit(kInstance, ">T1</DataItems>", "><Ports/>T1</DataItems>"),
       "Line 6: the element \"Ports\" is not allowed in \"DataItems\" (content textOnly)."},
      {"text in Configuration", Edit(kInstance, "<Configuration>\n", "<Configuration>\nstray text\n"),
       "Line 3: text is not allowed in \"Configuration\" (content eltOnly)."},
      {"i4 12a", Edit(kInstance, "\"-12\"", "\"12a\""),
       "Line 6: the attribute \"DataItems_Count\" of \"DataItems\" holds \"12a\", which is not a valid i4."},
      {"i4 +", Edit(kInstance, "\"-12\"", "\"+\""),
       "Line 6: the attribute \"DataItems_Count\" of \"DataItems\" holds \"+\", which is not a valid i4."},
      {"i4 2147483648", Edit(kInstance, "\"-12\"", "\"2147483648\""),
       "Line 6: the attribute \"DataItems_Count\" of \"DataItems\" holds \"2147483648\", which is not a valid i4."},
      {"r8 1.5.2", Edit(kInstance, "\" 1.5e3 \"", "\"1.5.2\""),
       "Line 6: the attribute \"DataItems_Scale\" of \"DataItems\" holds \"1.5.2\", which is not a valid r8."},
      {"r8 NaN", Edit(kInstance, "\" 1.5e3 \"", "\"NaN\""),
       "Line 6: the attribute \"DataItems_Scale\" of \"DataItems\" holds \"NaN\", which is not a valid r8."},
      {"r8 1e999", Edit(kInstance, "\" 1.5e3 \"", "\"1e999\""),
       "Line 6: the attribute \"DataItems_Scale\" of \"DataItems\" holds \"1e999\", which is not a valid r8."},
      {"boolean 2", Edit(kInstance, "DataItems_Enabled=\"1\"", "DataItems_Enabled=\"2\""),
       "Line 6: the attribute \"DataItems_Enabled\" of \"DataItems\" holds \"2\", which is not a valid boolean."},
      {"boolean true", Edit(kInstance, "DataItems_Enabled=\"1\"", "DataItems_Enabled=\"true\""),
       "Line 6: the attribute \"DataItems_Enabled\" of \"DataItems\" holds \"true\", which is not a valid boolean."},
      {"duplicate Conversions_ID", Edit(kInstance, "\"Conversions_4\"", "\" Conversions_3\""),
       "Line 11: the id \"Conversions_3\" of the attribute \"Conversions_ID\" of \"Conversions\" is not unique."},
      {"id 3x", Edit(kInstance, "\"Conversions_4\"", "\"3x\""),
       "Line 11: the attribute \"Conversions_ID\" of \"Conversions\" holds \"3x\", which is not a valid id."},
      {"root Ports", Edit(Edit(kInstance, "<Configuration>", "<Ports>"), "</Configuration>", "</Ports>"),
       "Line 2: the document element is \"Ports\", not \"Configuration\"."},
      {"root configuration",
       Edit(Edit(kInstance, "<Configuration>", "<configuration>"), "</Configuration>", "</configuration>"),
       "Line 2: the document element is \"configuration\", not \"Configuration\"."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    // The result code is checked apart from the reason, so a file the parser could not load cannot
    // pass for one that breaks a rule.
    EXPECT_EQ(Validate(c.text, reason), kXmlFileNotValid);
    EXPECT_EQ(reason, c.reason);
  }
  // Every root-level element may be left out.
  std::string reason;
  EXPECT_EQ(Validate(kHead + "</Configuration>", reason), kXmlFileValid) << reason;
}

// Covers what kSchema does not use. Here "r" takes either its "a" elements or its "b", while "s"
// gives no order and is checked as a sequence. Neither gives minOccurs, which then counts as 1.
TEST_F(XdrValidatorTest, ClosedModelsRequiredAttributesAndOrderOne) {
  CXdrSchema schema;
  ASSERT_EQ(LoadSchema("<Schema xmlns=\"urn:schemas-microsoft-com:xml-data\" "
                       "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n"
                       "<AttributeType name=\"k\" required=\"yes\"/>\n"
                       "<ElementType name=\"a\" content=\"empty\" model=\"closed\"><attribute type=\"k\"/></ElementType>\n"
                       "<ElementType name=\"b\" content=\"textOnly\"/>\n"
                       "<ElementType name=\"r\" content=\"eltOnly\" order=\"one\" model=\"closed\">"
                       "<element type=\"a\" maxOccurs=\"*\"/><element type=\"b\"/></ElementType>\n"
                       "<ElementType name=\"s\" content=\"eltOnly\"><element type=\"a\"/><element type=\"b\" "
                       "maxOccurs=\"*\"/></ElementType>\n"
                       "</Schema>",
                       schema),
            "");
  struct SCase {
    // The root the validator expects. An empty name accepts any root, so the last case gets past
    // that check and fails only because "x" has no declaration.
    const char* root;
    std::string text;
    UINT result;
    std::string reason;
  };
  const SCase cases[] = {
      {"r", "<r><a k=\"1\"/><a k=\"2\"/></r>", kXmlFileValid, ""},
      {"r", "<r><b>x</b></r>", kXmlFileValid, ""},
      {"r", "<r>\n<a k=\"1\"/><b/></r>", kXmlFileNotValid,
       "Line 2: the element \"b\" follows \"a\" in \"r\", which holds only one of its elements (order one)."},
      {"r", "<r>\n</r>", kXmlFileNotValid, "Line 2: one of the elements of \"r\" is missing (order one)."},
      {"r", "<r><c/></r>", kXmlFileNotValid, "Line 1: the element \"c\" is not allowed in \"r\" (model closed)."},
      {"r", "<r><a/></r>", kXmlFileNotValid, "Line 1: the required attribute \"k\" of \"a\" is missing."},
      {"r", "<r><a k=\"1\" x=\"2\"/></r>", kXmlFileNotValid,
       "Line 1: the attribute \"x\" is not allowed in \"a\" (model closed)."},
      {"r", "<r><a k=\"1\"> </a></r>", kXmlFileNotValid, "Line 1: text is not allowed in \"a\" (content empty)."},
      {"s", "<s><a k=\"1\"/><b/><b/></s>", kXmlFileValid, ""},
      {"s", "<s>\n<b/></s>", kXmlFileNotValid,
       "Line 2: the element \"a\" is missing in \"s\" before \"b\" (minOccurs 1)."},
      {"s", "<s><a k=\"1\"/>\n</s>", kXmlFileNotValid,
       "Line 2: the element \"b\" is missing at the end of \"s\" (minOccurs 1)."},
      {"", "<x/>", kXmlFileNotValid, "Line 1: the element \"x\" has no ElementType."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(dataPath_, c.text);
    // The schema is loaded once for all cases, but each case has its own validator, since the
    // expected root differs.
    CXdrValidator validator(schema, c.root);
    EXPECT_EQ(validator.Validate(dataPath_), c.result);
    EXPECT_EQ(validator.Reason(), c.reason);
  }
}

// The integer cases sit on both sides of the limits: 127 and 128 for i1, 4294967295 and 4294967296
// for ui4. A plus sign and leading zeros are accepted, but an unsigned type refuses any minus
// sign, even in -0. For r4, 3.4e38 still fits a float and 3.5e38 does not. Too large a number is
// refused, while one too small to represent, such as 1e-400, is valid.
TEST_F(XdrValidatorTest, EveryValueTypeTakesExactlyItsTexts) {
  CXdrSchema schema;
  std::string declarations, attributes;
  // Declares one attribute per type and gives it the type's own name, so a case needs only the
  // type to pick its attribute. All are optional, which lets each file set a single one.
  for (const char* type : {"i1", "i2", "i4", "ui1", "ui2", "ui4", "r4", "r8", "number", "boolean", "dateTime.tz", "idref"}) {
    declarations += std::string("<AttributeType name=\"") + type + "\" dt:type=\"" + type + "\"/>\n";
    attributes += std::string("<attribute type=\"") + type + "\"/>";
  }
  ASSERT_EQ(LoadSchema("<Schema xmlns=\"urn:schemas-microsoft-com:xml-data\" "
                       "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n" +
                           declarations + "<ElementType name=\"T\" content=\"empty\">" + attributes +
                           "</ElementType>\n</Schema>",
                       schema),
            "");
  struct SCase {
    const char* type;
    const char* value;
    bool valid;
  };
  // The dates check the calendar and not just the form: 2024 and 2000 have a February 29, but 1900
  // does not, being divisible by 100 and not by 400. A time needs its seconds, a decimal point
  // needs digits after it, and a zone may follow a date without a time. Decimal numbers always use
  // a point, so 1,5 is refused.
  const SCase cases[] = {
      {"i1", "-128", true},       {"i1", "127", true},         {"i1", "128", false},       {"i1", "+007", true},
      {"i2", "-32769", false},    {"i2", "32767", true},       {"i4", "-2147483648", true}, {"i4", "1.0", false},
      {"ui1", "255", true},       {"ui1", "256", false},       {"ui1", "-1", false},        {"ui1", "+1", true},
      {"ui2", "65535", true},     {"ui2", "-0", false},        {"ui4", "4294967295", true}, {"ui4", "4294967296", false},
      {"ui4", "", false},         {"ui4", "99999999999999999999999", false},
      {"r4", "3.4e38", true},     {"r4", "3.5e38", false},     {"r4", ".5", true},          {"r4", "5.", true},
      {"r4", "1e", false},        {"r4", "1,5", false},        {"r8", "-1.7976931348623157e308", true},
      {"r8", "inf", false},       {"r8", "1e-400", true},      {"number", "12.25", true},   {"number", "1E+3", true},
      {"number", "0x10", false},  {"number", ".", false},      {"boolean", " 1 ", true},    {"boolean", "01", false},
      {"dateTime.tz", "2024-02-29", true},                     {"dateTime.tz", "2023-02-29", false},
      {"dateTime.tz", "2024-02-30", false},                    {"dateTime.tz", "2000-02-29T23:59:59", true},
      {"dateTime.tz", "1900-02-29", false},                    {"dateTime.tz", "2024-04-31", false},
      {"dateTime.tz", "2024-13-01", false},                    {"dateTime.tz", "2024-01-01T24:00:00", false},
      {"dateTime.tz", "2024-01-01T12:00", false},              {"dateTime.tz", "2024-01-01T12:00:00.125Z", true},
      {"dateTime.tz", "2024-01-01T12:00:00+01:00", true},      {"dateTime.tz", "2024-01-01T12:00:00.", false},
      {"dateTime.tz", "2024-01-01Z", true},                    {"dateTime.tz", "24-01-01", false},
      {"idref", "Conversions_404", true},                      {"idref", "", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    // The value goes into the markup unescaped, so a new case must not contain a double quote, "<"
    // or "&"; the file would then fail to load instead of testing the type.
    WriteText(dataPath_, std::string("<T ") + c.type + "=\"" + c.value + "\"/>");
    CXdrValidator validator(schema, "T");
    EXPECT_EQ(validator.Validate(dataPath_), c.valid ? kXmlFileValid : kXmlFileNotValid) << validator.Reason();
    if (!c.valid) {
      // Makes sure the file was refused because of the value and its type, not for some other rule
      // that gives the same result code.
      EXPECT_NE(validator.Reason().find(std::string("not a valid ") + c.type), std::string::npos);
    }
  }
}

// What the reader refuses (its own tests hold the hostile files) stops the check with 40055.
TEST_F(XdrValidatorTest, AFileThatDoesNotLoadIsNotValidated) {
  std::string reason;
  EXPECT_EQ(Validate(Edit(kInstance, "<Configuration>", "<!DOCTYPE Configuration>\n<Configuration>"), reason),
            kXmlFileNotLoaded);
  EXPECT_EQ(reason, "Line 2: A document type declaration is not allowed.");
  // Half the text ends before the root element is closed, so it is not well-formed. Only the
  // presence of a line number is checked, because the rest is the parser's wording and depends on
  // where the cut falls.
  EXPECT_EQ(Validate(kInstance.substr(0, kInstance.size() / 2), reason), kXmlFileNotLoaded);
  EXPECT_NE(reason.find("Line "), std::string::npos);
}

}  // namespace
}  // namespace quarnel::test
