#include "server/registry_script.h"

#include <cwchar>
#include <cwctype>

namespace tarnix {

namespace {

bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

struct Token {
  std::wstring text;
  bool quoted = false;

  bool Is(const wchar_t* punctuation) const { return !quoted && text == punctuation; }
  bool IsKeyword(const wchar_t* keyword) const { return !quoted && EqualNoCase(text, keyword); }
};

class Tokenizer {
 public:
  explicit Tokenizer(const std::wstring& text) : text_(text) {}

  // False at the end of the text or on an unterminated quote (then `error` is set).
  bool Next(Token* token, std::wstring* error) {
    while (pos_ < text_.size() && std::iswspace(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return false;
    token->text.clear();
    token->quoted = false;
    if (text_[pos_] == L'\'') {
      token->quoted = true;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) {
          *error = L"a quoted name or value has no closing quote";
          return false;
        }
        wchar_t c = text_[pos_++];
        if (c == L'\'') {
          if (pos_ < text_.size() && text_[pos_] == L'\'') {
            token->text.push_back(L'\'');
            ++pos_;
            continue;
          }
          break;
        }
        token->text.push_back(c);
      }
      return true;
    }
    while (pos_ < text_.size() && !std::iswspace(text_[pos_])) token->text.push_back(text_[pos_++]);
    return true;
  }

 private:
  const std::wstring& text_;
  size_t pos_ = 0;
};

struct RootName {
  const wchar_t* shortName;
  const wchar_t* longName;
  HKEY key;
};

const RootName kRoots[] = {
    {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKU", L"HKEY_USERS", HKEY_USERS},
    {L"HKPD", L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {L"HKDD", L"HKEY_DYN_DATA", HKEY_DYN_DATA},
    {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

bool ParseNumber(const std::wstring& text, DWORD* number) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  unsigned long long value = std::wcstoull(text.c_str(), &end, hex ? 16 : 10);
  if (end == nullptr || *end != L'\0' || value > 0xFFFFFFFFull || text[0] == L'-') return false;
  *number = static_cast<DWORD>(value);
  return true;
}

class Parser {
 public:
  explicit Parser(const std::wstring& text) : tokens_(text) {}

  bool Parse(std::vector<ScriptRootBlock>* blocks, std::wstring* error) {
    error_ = error;
    while (Advance()) {
      ScriptRootBlock block;
      if (!RootOf(current_, &block)) return Fail(L"unknown root key '" + current_.text + L"'");
      if (!Advance() || !current_.Is(L"{")) return Fail(L"a root key must be followed by '{'");
      if (!ParseKeys(&block.keys, 0)) return false;
      blocks->push_back(std::move(block));
    }
    return error_->empty();
  }

 private:
  bool Advance() {
    if (havePending_) {
      current_ = pending_;
      havePending_ = false;
      return true;
    }
    return tokens_.Next(&current_, error_);
  }
  // Looks at the token after the current one without consuming it.
  const Token* Peek() {
    if (!havePending_) {
      if (!tokens_.Next(&pending_, error_)) return nullptr;
      havePending_ = true;
    }
    return &pending_;
  }
  bool Fail(const std::wstring& reason) {
    *error_ = reason;
    return false;
  }

  static bool RootOf(const Token& token, ScriptRootBlock* block) {
    if (token.quoted) return false;
    for (const RootName& root : kRoots) {
      if (EqualNoCase(token.text, root.shortName) || EqualNoCase(token.text, root.longName)) {
        block->root = root.key;
        block->rootName = root.shortName;
        return true;
      }
    }
    return false;
  }

  // Keys up to the closing '}' of the block whose '{' is the current token.
  bool ParseKeys(std::vector<ScriptKey>* keys, int depth) {
    if (depth > 64) return Fail(L"keys nested too deeply");
    for (;;) {
      if (!Advance()) {
        return error_->empty() ? Fail(L"a '{' has no closing '}'") : false;
      }
      if (current_.Is(L"}")) return true;
      ScriptKey key;
      if (current_.IsKeyword(L"ForceRemove")) {
        key.mark = ScriptKey::Mark::kForceRemove;
      } else if (current_.IsKeyword(L"NoRemove")) {
        key.mark = ScriptKey::Mark::kNoRemove;
      } else if (current_.IsKeyword(L"Delete")) {
        key.mark = ScriptKey::Mark::kDelete;
      } else if (current_.IsKeyword(L"val")) {
        key.mark = ScriptKey::Mark::kNamedValue;
      }
      if (key.mark != ScriptKey::Mark::kPlain && !Advance()) {
        return error_->empty() ? Fail(L"a keyword must be followed by a name") : false;
      }
      if (current_.Is(L"{") || current_.Is(L"}") || current_.Is(L"=") || current_.text.empty())
        return Fail(L"a key name is missing");
      key.name = current_.text;

      const Token* next = Peek();
      if (next != nullptr && next->Is(L"=")) {
        Advance();
        if (!ParseValue(&key.value)) return false;
        key.hasValue = true;
        next = Peek();
      }
      if (!error_->empty()) return false;
      if (next != nullptr && next->Is(L"{")) {
        Advance();
        if (key.mark == ScriptKey::Mark::kNamedValue || key.mark == ScriptKey::Mark::kDelete)
          return Fail(L"a named value or a deleted key has no subkeys");
        if (!ParseKeys(&key.subkeys, depth + 1)) return false;
      }
      if (key.mark == ScriptKey::Mark::kNamedValue && !key.hasValue)
        return Fail(L"the named value '" + key.name + L"' has no value");
      if (key.mark == ScriptKey::Mark::kDelete && key.hasValue)
        return Fail(L"the deleted key '" + key.name + L"' cannot have a value");
      keys->push_back(std::move(key));
    }
  }

  // type value, after the '='.
  bool ParseValue(ScriptValue* value) {
    if (!Advance()) return error_->empty() ? Fail(L"'=' must be followed by a type") : false;
    const bool isString = current_.IsKeyword(L"s");
    const bool isNumber = current_.IsKeyword(L"d");
    if (!isString && !isNumber) return Fail(L"unknown value type '" + current_.text + L"'");
    if (!Advance()) return error_->empty() ? Fail(L"a value is missing") : false;
    if (isString) {
      value->type = ScriptValue::Type::kString;
      value->text = current_.text;
      return true;
    }
    value->type = ScriptValue::Type::kNumber;
    if (!ParseNumber(current_.text, &value->number))
      return Fail(L"'" + current_.text + L"' is not a 32-bit number");
    return true;
  }

  Tokenizer tokens_;
  Token current_;
  Token pending_;
  bool havePending_ = false;
  std::wstring* error_ = nullptr;
};

}  // namespace

bool ExpandScriptReplacements(const std::wstring& script,
                              const std::vector<ScriptReplacement>& replacements,
                              std::wstring* expanded, std::wstring* error) {
  expanded->clear();
  expanded->reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != L'%') {
      expanded->push_back(script[i]);
      continue;
    }
    size_t close = script.find(L'%', i + 1);
    if (close == std::wstring::npos) {
      *error = L"a '%' placeholder has no closing '%'";
      return false;
    }
    if (close == i + 1) {
      expanded->push_back(L'%');
      i = close;
      continue;
    }
    std::wstring name = script.substr(i + 1, close - i - 1);
    const ScriptReplacement* found = nullptr;
    for (const ScriptReplacement& replacement : replacements) {
      if (EqualNoCase(name, replacement.name.c_str())) {
        found = &replacement;
        break;
      }
    }
    if (found == nullptr) {
      *error = L"no replacement for '%" + name + L"%'";
      return false;
    }
    expanded->append(found->value);
    i = close;
  }
  return true;
}

bool ParseRegistryScript(const std::wstring& script, std::vector<ScriptRootBlock>* blocks,
                         std::wstring* error) {
  error->clear();
  blocks->clear();
  Parser parser(script);
  if (!parser.Parse(blocks, error)) {
    blocks->clear();
    if (error->empty()) *error = L"the script does not follow the grammar";
    return false;
  }
  return true;
}

std::wstring DoubleSingleQuotes(const std::wstring& text) {
  std::wstring doubled;
  doubled.reserve(text.size() + 4);
  for (wchar_t c : text) {
    doubled.push_back(c);
    if (c == L'\'') doubled.push_back(L'\'');
  }
  return doubled;
}

}  // namespace tarnix
