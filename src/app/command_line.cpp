#include "app/command_line.h"

#include "base/strings.h"

namespace vix {

std::vector<std::u16string> TokenizeCommandLine(std::u16string_view text) {
    std::vector<std::u16string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] <= 32) ++i;
        if (i >= text.size()) break;
        bool quoted = false;
        std::u16string token;
        for (; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'"') {
                quoted = !quoted;  // every quote toggles and is dropped from the token
                continue;
            }
            if (c < 33 && !quoted) break;
            token += c;
        }
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

// The store owns its values.
TCommandsStorage::~TCommandsStorage() { Clear(true); }

void TCommandsStorage::Cleanup() {
    Clear(true);
    THashList::Cleanup();
}

TKeyItem* TCommandsStorage::NewItem(THashItem* bucket, const std::u16string& key) {
    return new TCommand(bucket, key);
}

OwnPtr<TCommandsStorage> TCommandsStorage::FromText(std::u16string_view text) {
    auto s = MakeOwn<TCommandsStorage>();
    s->m_text.assign(text);
    s->Build(TokenizeCommandLine(text));
    return s;
}

OwnPtr<TCommandsStorage> TCommandsStorage::FromArgs(const std::vector<std::string>& args) {
    auto s = MakeOwn<TCommandsStorage>();
    std::vector<std::u16string> tokens;
    for (const auto& a : args) {
        std::u16string t = FromUtf8(a);
        if (!s->m_text.empty()) s->m_text += u' ';
        bool quote = t.empty() || t.find_first_of(u" \t") != std::u16string::npos;
        s->m_text += quote ? u"\"" + t + u"\"" : t;
        if (!t.empty()) tokens.push_back(std::move(t));
    }
    s->Build(std::move(tokens));
    return s;
}

void TCommandsStorage::Build(std::vector<std::u16string> tokens) {
    m_tokens = std::move(tokens);
    std::u16string current;
    for (const auto& t : m_tokens) {
        if (!t.empty() && t[0] == u'-') {
            current = t.substr(1);
            bool created;
            GetEx(current, created);
            if (created) m_switchNames.push_back(current);
        } else {
            Get(current)->Add(MakeOwn<TCommandItem>(t).release());  // the store frees its values
        }
    }
}

bool TCommandsStorage::SwitchExists(std::u16string_view name) {
    return Exists(FoldCase(name));
}

std::optional<std::u16string> TCommandsStorage::SwitchValue(std::u16string_view name,
                                                            int32_t index) {
    auto* cmd = static_cast<TCommand*>(Find(FoldCase(name)));
    if (!cmd || index < 0 || index >= cmd->ValueCount()) return std::nullopt;
    return cmd->Value(index);
}

int64_t TCommandsStorage::ValueAsInteger(std::u16string_view name, int64_t defaultValue,
                                         int32_t index) {
    auto v = SwitchValue(name, index);
    if (!v) return defaultValue;
    return ParseInt64(*v).value_or(defaultValue);
}

bool TCommandsStorage::TokenGiven(std::u16string_view text) const {
    for (const auto& t : m_tokens)
        if (t == text) return true;
    return false;
}

int32_t TCommandsStorage::StartSlide() {
    int64_t n = ValueAsInteger(u"slide", 0);
    return (n >= 1 && n <= INT32_MAX) ? int32_t(n - 1) : 0;
}

}  // namespace vix
