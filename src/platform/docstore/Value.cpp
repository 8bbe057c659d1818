/*
 * Holds document values as a tagged variant and checks the tag at each typed read, so a value is
 * never silently converted. Lists and maps sit behind shared pointers: copying a value shares
 * them, and DeepCopy is what separates them. Equals and SameContent call each other to walk nested
 * content, as the two DeepCopy methods do. Nothing here locks, so threads that share a list or map
 * must take turns by other means.
 */
#include "platform/docstore/Value.h"

#include <chrono>

namespace kavlo {

// Both parts come from one clock reading, so they cannot disagree across a second boundary:
// 1,500,000,000 ns becomes 1 second and 500,000,000 nanos.
Timestamp Timestamp::Now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return Timestamp{ns / 1'000'000'000, static_cast<int32_t>(ns % 1'000'000'000)};
}

DocumentMap::DocumentMap() : fields_(std::make_shared<ValueFields>()) {}
DocumentMap::DocumentMap(ValueFields fields)
    : fields_(std::make_shared<ValueFields>(std::move(fields))) {}
DocumentMap::DocumentMap(std::initializer_list<ValueFields::value_type> init)
    : fields_(std::make_shared<ValueFields>(init)) {}

// The reference points into the shared fields and stays good until that entry is removed, even
// when others are added. Unlike operator[], a missing key adds nothing.
const Value& DocumentMap::At(const std::string& key) const {
    auto it = fields_->find(key);
    if (it == fields_->end())
        throw ConversionError("The given key '" + key + "' was not present in the dictionary.");
    return it->second;
}

// Adds or replaces, and the change shows in every copy of this map.
void DocumentMap::Set(const std::string& key, Value value) { (*fields_)[key] = std::move(value); }

DocumentMap DocumentMap::DeepCopy() const {
    ValueFields copy;
    for (const auto& [key, value] : *fields_) copy.emplace(key, value.DeepCopy());
    return DocumentMap(std::move(copy));
}

bool DocumentMap::SameContent(const DocumentMap& other) const {
    if (fields_ == other.fields_) return true;
    // Both maps are sorted by key, so equal content lines up pair by pair; equal sizes let the
    // loop test only one end.
    if (fields_->size() != other.fields_->size()) return false;
    auto a = fields_->begin();
    auto b = other.fields_->begin();
    for (; a != fields_->end(); ++a, ++b)
        if (a->first != b->first || !a->second.Equals(b->second)) return false;
    return true;
}

const char* Value::KindName(Kind kind) {
    switch (kind) {
        case Kind::None:
            return "none";
        case Kind::Text:
            return "text";
        case Kind::Boolean:
            return "boolean";
        case Kind::Integer:
            return "whole number";
        case Kind::Double:
            return "floating number";
        case Kind::Timestamp:
            return "timestamp";
        case Kind::List:
            return "list";
        case Kind::Map:
            return "map";
    }
    // Reached only by a number cast to Kind that matches no listed kind.
    return "unknown";
}

namespace {
// Never returns, so the std::get after each check runs only on the matching kind. AsText on 42
// reports "Cannot read a whole number as text".
[[noreturn]] void WrongKind(Value::Kind have, const char* want) {
    throw ConversionError(std::string("Cannot read a ") + Value::KindName(have) + " as " + want);
}
}  // namespace

const std::string& Value::AsText() const {
    if (!IsText()) WrongKind(kind(), "text");
    return std::get<std::string>(data_);
}
bool Value::AsBoolean() const {
    if (!IsBoolean()) WrongKind(kind(), "a boolean");
    return std::get<bool>(data_);
}
int64_t Value::AsInteger() const {
    if (!IsInteger()) WrongKind(kind(), "a whole number");
    return std::get<int64_t>(data_);
}
double Value::AsDouble() const {
    if (!IsDouble()) WrongKind(kind(), "a floating number");
    return std::get<double>(data_);
}
const Timestamp& Value::AsTimestamp() const {
    if (!IsTimestamp()) WrongKind(kind(), "a timestamp");
    return std::get<Timestamp>(data_);
}
const ValueList& Value::AsList() const {
    if (!IsList()) WrongKind(kind(), "a list");
    return *std::get<std::shared_ptr<ValueList>>(data_);
}
// Writes through this reference reach every copy of the value, since copies share the list.
ValueList& Value::AsList() {
    if (!IsList()) WrongKind(kind(), "a list");
    return *std::get<std::shared_ptr<ValueList>>(data_);
}
const DocumentMap& Value::AsMap() const {
    if (!IsMap()) WrongKind(kind(), "a map");
    return std::get<DocumentMap>(data_);
}

bool Value::Equals(const Value& other) const {
    // Numbers are not converted to compare them: whole 1 and floating 1.0 differ.
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::None:
            return true;
        case Kind::Text:
            return AsText() == other.AsText();
        case Kind::Boolean:
            return AsBoolean() == other.AsBoolean();
        case Kind::Integer:
            return AsInteger() == other.AsInteger();
        case Kind::Double:
            return AsDouble() == other.AsDouble();
        case Kind::Timestamp:
            return AsTimestamp() == other.AsTimestamp();
        case Kind::List: {
            const auto& a = AsList();
            const auto& b = other.AsList();
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!a[i].Equals(b[i])) return false;
            return true;
        }
        case Kind::Map:
            return AsMap().SameContent(other.AsMap());
    }
    return false;
}

// Lists and maps are rebuilt from copied elements; the other kinds hold their data directly, so
// the plain copy at the end is already independent.
Value Value::DeepCopy() const {
    if (IsList()) {
        ValueList copy;
        copy.reserve(AsList().size());
        for (const auto& v : AsList()) copy.push_back(v.DeepCopy());
        return Value(std::move(copy));
    }
    if (IsMap()) return Value(AsMap().DeepCopy());
    return *this;
}

}  // namespace kavlo
