/*
 * Turns a few statement forms of the Jet dialect into SQL for SQLite and passes the rest on
 * unchanged. Rewrite splits the text into tokens through Statement, tries the fixed forms first
 * and finally removes table qualifiers from the targets of an UPDATE. Tokens are only positions in
 * the caller's text, so spacing and quoting survive in whatever is copied, and that text must
 * outlive the Statement.
 */
#include "platform/oledb/JetSqlRewriter.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace platform::oledb {

namespace {

enum class TokenKind { Word, Name, Number, Text, Symbol };

struct Token {
  TokenKind kind;
  size_t begin;
  size_t end;
};

// The @ makes "@@IDENTITY" one word, and bytes from 0x80 up keep the UTF-8 letters of a name
// together.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80);
}

// The tokens of a statement, blanks and comments left out. An unterminated quote or comment
// runs to the end of the text.
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = text.size();
  auto skipTo = [&](size_t from, std::string_view closing) {
    const size_t found = text.find(closing, from);
    return found == std::string_view::npos ? n : found + closing.size();
  };
  while (i < n) {
    const char c = text[i];
    const size_t begin = i;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      i = skipTo(i, "\n");
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      i = skipTo(i + 2, "*/");
      continue;
    }
    if (c == '\'' || c == '"' || c == '[' || c == '`') {
      // Only single quotes make a Text; double quotes, backquotes and brackets make a Name. A
      // bracket has no doubled form: "[a]]" ends at its first "]".
      const char close = c == '[' ? ']' : c;
      ++i;
      while (i < n) {
        const bool closing = text[i] == close;
        // A doubled closing quote stands for itself inside the quotes.
        if (closing && close != ']' && i + 1 < n && text[i + 1] == close) {
          i += 2;
          continue;
        }
        ++i;
        if (closing) break;
      }
      tokens.push_back({c == '\'' ? TokenKind::Text : TokenKind::Name, begin, i});
      continue;
    }
    // Tested before words, so a token that starts with a digit is a Number even with letters in
    // it: "24h" is one Number, as is "1.5". A sign is a Symbol of its own.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      tokens.push_back({TokenKind::Number, begin, i});
      continue;
    }
    if (IsWordChar(c)) {
      while (i < n && IsWordChar(text[i])) ++i;
      tokens.push_back({TokenKind::Word, begin, i});
      continue;
    }
    ++i;
    tokens.push_back({TokenKind::Symbol, begin, i});
  }
  return tokens;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

class Statement {
 public:
  explicit Statement(std::string_view text) : text_(text), tokens_(Tokenize(text)) {
    // A final semicolon belongs to no form.
    if (!tokens_.empty() && Spelling(tokens_.size() - 1) == ";") tokens_.pop_back();
  }

  size_t Count() const { return tokens_.size(); }
  const Token& At(size_t i) const { return tokens_[i]; }
  std::string_view Spelling(size_t i) const { return text_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin); }
  // An index past the end answers false, so callers can look ahead without checking Count;
  // Spelling and At do not check. A bracketed [SET] is a Name and so does not pass for the
  // keyword.
  bool IsWord(size_t i, std::string_view word) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Word && EqualsNoCase(Spelling(i), word);
  }
  bool IsSymbol(size_t i, char symbol) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Symbol && text_[tokens_[i].begin] == symbol;
  }
  // A table or column name without its brackets or quotes.
  std::string_view Identifier(size_t i) const {
    const std::string_view spelling = Spelling(i);
    if (tokens_[i].kind == TokenKind::Name && spelling.size() >= 2) return spelling.substr(1, spelling.size() - 2);
    return spelling;
  }
  bool IsIdentifier(size_t i) const {
    return i < tokens_.size() && (tokens_[i].kind == TokenKind::Word || tokens_[i].kind == TokenKind::Name);
  }

 private:
  std::string_view text_;
  std::vector<Token> tokens_;
};

// UPDATE T SET T.[a] = 1, T.b = 2 WHERE ...: the spans "T." in front of the targets.
std::string DropSetQualifiers(std::string_view text, const Statement& statement) {
  // SQLite takes only bare column names as SET targets. The example above becomes UPDATE T SET [a]
  // = 1, b = 2 WHERE ..., while a "T." elsewhere, as on the right of "=", stays.
  if (!statement.IsWord(0, "UPDATE") || !statement.IsIdentifier(1) || !statement.IsWord(2, "SET")) {
    return std::string(text);
  }
  const std::string_view table = statement.Identifier(1);
  std::string out;
  size_t copied = 0;
  int depth = 0;
  bool targetNext = true;
  for (size_t i = 3; i < statement.Count(); ++i) {
    if (statement.IsSymbol(i, '(')) ++depth;
    if (statement.IsSymbol(i, ')')) --depth;
    if (depth == 0 && statement.IsWord(i, "WHERE")) break;
    if (targetNext && statement.IsIdentifier(i) && statement.IsSymbol(i + 1, '.') && statement.IsIdentifier(i + 2) &&
        EqualsNoCase(statement.Identifier(i), table)) {
      out.append(text.substr(copied, statement.At(i).begin - copied));
      copied = statement.At(i + 2).begin;
    }
    // A target can start only right after SET or after a comma outside parentheses, so in "a =
    // Max(b, T.c)" the "T." is kept.
    targetNext = depth == 0 && statement.IsSymbol(i, ',');
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

bool CJetSqlRewriter::Rewrite(std::string_view jet, Result& result) {
  // Reset first, so that a refusal leaves nothing from an earlier call. The only refusal is a
  // procClearDeletedObjects call without exactly one whole number that fits as its argument.
  result = Result{};
  const Statement statement(jet);
  if (statement.Count() == 2 && statement.IsWord(0, "SELECT") && statement.IsWord(1, "@@IDENTITY")) {
    result.text = "SELECT last_insert_rowid()";
    return true;
  }
  if (statement.Count() >= 2 && (statement.IsWord(0, "EXECUTE") || statement.IsWord(0, "EXEC")) &&
      statement.IsWord(1, "procClearDeletedObjects")) {
    LONG hours = -1;
    if (statement.Count() != 3 || statement.At(2).kind != TokenKind::Number) return false;
    const std::string_view digits = statement.Spelling(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), hours);
    // The whole token must be consumed: "48" gives 48, which the SQL divides by 24 into 2 days,
    // while "1.5" and "24h" are refused. "-5" is refused above, since its sign makes a fourth
    // token.
    if (error != std::errc() || end != digits.data() + digits.size() || hours < 0) return false;
    result.text =
        "DELETE FROM [DeletedObjects] WHERE [TimeStamp] < julianday('now','localtime') - 2415018.5 - ?1 / 24.0";
    result.hours = hours;
    return true;
  }
  result.text = DropSetQualifiers(jet, statement);
  return true;
}

}  // namespace platform::oledb
