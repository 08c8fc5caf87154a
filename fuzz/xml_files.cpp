// XML files come from users: whatever bytes a file holds, reading it as a schema or checking it
// against one may refuse it but never crash, hang or open anything else.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "configurator/exchange/XdrSchema.h"
#include "configurator/exchange/XdrValidator.h"

namespace {

// A small schema of the configuration's shape, with every rule the validator knows.
const CXdrSchema& Schema() {
  // Built on the first call and kept for the life of the process, so later inputs share one schema
  // and pay nothing for it.
  static CXdrSchema* schema = [] {
    auto* built = new CXdrSchema;
    const char* types[] = {"i1", "i4", "ui2", "r4", "r8", "boolean", "dateTime.tz", "idref"};
    SXdrElementType item{"DataItems", EXdrContent::kTextOnly, false, std::nullopt, {}, {}};
    for (const char* type : types) {
      // Each data type gets an attribute named after it, such as DataItems_i4, and the element
      // refers to it by that name.
      built->Append(SXdrAttributeType{std::string("DataItems_") + type, type, std::nullopt, std::nullopt});
      item.attributes.push_back(std::string("DataItems_") + type);
    }
    built->Append(SXdrAttributeType{"Conversions_ID", "id", std::nullopt, true});
    built->Append(std::move(item));
    built->Append(SXdrElementType{"Conversions", EXdrContent::kEmpty, std::nullopt, std::nullopt, {"Conversions_ID"}, {}});
    // Folders may hold Folders without limit, so an input can nest as deeply as its size allows.
    built->Append(SXdrElementType{"Folders", EXdrContent::kMixed, std::nullopt, std::nullopt, {},
                                  {{"Folders", 0, SXdrElement::kUnbounded}, {"DataItems", 0, SXdrElement::kUnbounded}}});
    built->Append(SXdrElementType{"Choice", EXdrContent::kEltOnly, std::nullopt, EXdrOrder::kOne, {},
                                  {{"Conversions", 1, SXdrElement::kUnbounded}, {"DataItems", 0, std::nullopt}}});
    built->Append(SXdrElementType{"Configuration", EXdrContent::kEltOnly, std::nullopt, std::nullopt, {},
                                  {{"Folders", 0, std::nullopt}, {"Choice", 1, std::nullopt}, {"Conversions", 0, SXdrElement::kUnbounded}}});
    std::string reason;
    // Runs once everything is appended, because elements name each other. A refusal here means
    // that the schema above is wrong, not the input.
    if (!built->Check(reason)) __builtin_trap();
    return built;
  }();
  return *schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The validator and the loader take a path, so the input goes into a file that exists only in
  // memory.
  const int file = memfd_create("xml", MFD_CLOEXEC);
  if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  // Opening this path gives a new file position at 0, although the write left the descriptor's own
  // at the end. The descriptor must stay open until both readers are done.
  const std::string path = "/proc/self/fd/" + std::to_string(file);
  CXdrValidator validator(Schema(), "Configuration");
  const UINT result = validator.Validate(path);
  // A refusal has to come with a reason; a silent one counts as a failure, here and in Load below.
  if (result != kXmlFileValid && validator.Reason().empty()) __builtin_trap();
  CXdrSchema schema;
  std::string reason;
  if (!schema.Load(path, reason) && reason.empty()) __builtin_trap();
  close(file);
  return 0;
}
