#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/com/objbase.h"
#include "runtime/core/util/SharedText.h"

namespace {

CSharedText Text(CTextView text) {
  CSharedText made;
  EXPECT_EQ(CSharedText::Make(text, &made), S_OK);
  return made;
}

std::wstring TaskMemCopy(const CSharedText& text) {
  LPWSTR copy = nullptr;
  EXPECT_EQ(text.CopyToTaskMem(&copy), S_OK);
  std::wstring result = copy != nullptr ? copy : L"<null>";
  CoTaskMemFree(copy);
  return result;
}

// Texts of every width: each keeps its characters exactly, whatever form it is stored in.
const std::vector<std::wstring>& Texts() {
  static const std::vector<std::wstring> texts = {
      L"",
      L"COM1.Device12.Item3",
      L"COM1.Device12.Item30",
      L"COM1.Device12.Item3\u00ff",                         // the last character of a byte
      L"Ger\u00e4t.\u00dcberdruck",                          // Latin-1
      L"\u0416\u0438\u0434\u043a\u043e\u0441\u0442\u044c",  // beyond a byte
      L"Pump\u20ac",
      L"Tank\U0001F600.Level",  // beyond the BMP
      std::wstring(L"AB\0C", 4),
      std::wstring(L"\u0100\0\u0101", 3),
      std::wstring(L"AB") + static_cast<wchar_t>(-5),  // not a character at all, kept as it came
      std::wstring(L"AB") + static_cast<wchar_t>(0x200000),
      std::wstring(40000, L'x'),       // too long for the length to stay beside the address
      std::wstring(40000, L'\u0416'),
  };
  return texts;
}

TEST(SharedTextTest, KeepsEveryTextExactlyAndEqualToItsWideForm) {
  for (const std::wstring& wide : Texts()) {
    SCOPED_TRACE(testing::Message() << "length " << wide.size());
    const CSharedText text = Text(wide);
    EXPECT_EQ(text.size(), wide.size());
    EXPECT_EQ(text.empty(), wide.empty());
    EXPECT_EQ(std::wstring(text.View()), wide);
    EXPECT_TRUE(text.View() == CTextView(wide));
    EXPECT_EQ(text.View().Hash(), CTextView(wide).Hash());
    // A text made from the stored form is the same text.
    const CSharedText again = Text(text.View());
    EXPECT_EQ(std::wstring(again.View()), wide);
    EXPECT_EQ(again.View().Hash(), text.View().Hash());
    // Clients receive it up to the first null, as a null-terminated copy always gave it.
    EXPECT_EQ(TaskMemCopy(text), std::wstring(wide.c_str()));
    EXPECT_EQ(std::wstring(CWideCopy(text.View()).c_str()), std::wstring(wide.c_str()));
    // One byte a character only when every character fits in one.
    bool fits = true;
    for (const wchar_t c : wide) fits &= c >= 0 && c <= 0xFF;
    EXPECT_EQ(text.View().IsNarrow(), fits && !wide.empty());
  }
}

TEST(SharedTextTest, ComparesAndOrdersAsWideTextsInEitherForm) {
  for (const std::wstring& a : Texts()) {
    for (const std::wstring& b : Texts()) {
      const CSharedText x = Text(a), y = Text(b);
      const int expected = a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
      // Stored against stored, and stored against a wide view, both ways round.
      for (const auto& [left, right] :
           {std::pair{x.View(), y.View()}, std::pair{x.View(), CTextView(b)}, std::pair{CTextView(a), y.View()}}) {
        const int order = CTextView::Compare(left, right);
        EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), expected) << a.size() << " " << b.size();
        EXPECT_EQ(left == right, a == b);
        EXPECT_EQ(left < right, a < b);
      }
    }
  }
}

// An ID kept in two pieces, as a tag keeps its branch's text and its leaf's name (UTF-16 units,
// where every character is one), split anywhere.
class CSplitID {
 public:
  CSplitID(const std::wstring& whole, size_t split)
      : m_head(Text(whole.substr(0, split))), m_wideTail(whole.substr(split)) {
    for (const wchar_t c : m_wideTail) m_unitsFit &= c >= 0 && c <= 0xFFFF;
    if (m_unitsFit) m_units.assign(m_wideTail.begin(), m_wideTail.end());
  }
  CItemIDView View() const {
    return CItemIDView(m_head.View(), m_unitsFit ? CTextView(std::u16string_view(m_units)) : CTextView(m_wideTail));
  }

 private:
  CSharedText m_head;
  std::wstring m_wideTail;
  bool m_unitsFit = true;
  std::u16string m_units;
};

std::vector<size_t> SplitsOf(const std::wstring& text) {
  return {0, text.size() / 2, text.size() - (text.empty() ? 0 : 1), text.size()};
}

TEST(SharedTextTest, AnIDInTwoPiecesReadsComparesAndHashesAsTheWholeText) {
  for (const std::wstring& a : Texts()) {
    for (const size_t split : SplitsOf(a)) {
      SCOPED_TRACE(testing::Message() << "length " << a.size() << " split at " << split);
      const CSplitID pieces(a, split);
      const CItemIDView view = pieces.View();
      EXPECT_EQ(view.size(), a.size());
      EXPECT_EQ(std::wstring(view), a);
      EXPECT_EQ(view.Hash(), CTextView(a).Hash());
      EXPECT_EQ(std::wstring(CWideCopy(view).c_str()), std::wstring(a.c_str()));
      CSharedText made;
      ASSERT_EQ(CSharedText::Make(view, &made), S_OK);
      EXPECT_TRUE(made.View() == CTextView(a));
      EXPECT_EQ(TaskMemCopy(made), std::wstring(a.c_str()));
      LPWSTR copy = nullptr;
      ASSERT_EQ(view.CopyToTaskMem(&copy), S_OK);
      EXPECT_EQ(std::wstring(copy), std::wstring(a.c_str()));  // up to the first null, in either piece
      CoTaskMemFree(copy);
      for (const std::wstring& b : Texts()) {
        const CSplitID other(b, b.size() / 3);
        const int expected = a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
        // Against pieces split elsewhere and against a whole text, both ways round.
        for (const auto& [left, right, sign] : {std::tuple{view, other.View(), 1}, std::tuple{view, CItemIDView(b), 1},
                                                std::tuple{CItemIDView(b), view, -1}}) {
          const int order = CItemIDView::Compare(left, right);
          EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), sign * expected) << b.size();
          EXPECT_EQ(left == right, a == b) << b.size();
        }
      }
    }
  }
}

TEST(SharedTextTest, CopiesShareOneBlockThatOutlivesTheMaker) {
  CSharedText copy;
  const unsigned char* characters = nullptr;
  {
    const CSharedText made = Text(L"Line1.Slave7.Holding40001");
    characters = made.View().Narrow();
    copy = made;
  }
  EXPECT_EQ(copy.View().Narrow(), characters);
  EXPECT_EQ(std::wstring(copy.View()), L"Line1.Slave7.Holding40001");
  CSharedText moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.View().Narrow(), characters);
}

}  // namespace
