#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kavlo {

// A point in time: whole seconds since the Unix epoch (UTC) plus nanoseconds (0..999,999,999).
// Ordered by seconds, then nanoseconds.
struct Timestamp {
    int64_t seconds = 0;
    int32_t nanos = 0;

    static Timestamp Now();
    auto operator<=>(const Timestamp&) const = default;
    bool operator==(const Timestamp&) const = default;
};

// A failed read of a document value: a missing key, or a value that cannot be converted to
// what the reader asked for. Raised to the caller; the callers say where it is caught.
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Value;
using ValueList = std::vector<Value>;
using ValueFields = std::map<std::string, Value>;

// A document: string keys to dynamically typed values. Like the store's dictionaries it is a
// reference: copies of a DocumentMap share one set of fields, so a map handed to two callers
// (the gateway's cache, the app's settings) is the same map for both.
class DocumentMap {
  public:
    DocumentMap();
    explicit DocumentMap(ValueFields fields);
    DocumentMap(std::initializer_list<ValueFields::value_type> init);

    bool ContainsKey(const std::string& key) const;
    // The value under `key`; a missing key raises ConversionError.
    const Value& At(const std::string& key) const;
    Value& operator[](const std::string& key);
    void Set(const std::string& key, Value value);
    bool Remove(const std::string& key);
    size_t Count() const;
    bool Empty() const;

    ValueFields& Fields();
    const ValueFields& Fields() const;
    ValueFields::const_iterator begin() const;
    ValueFields::const_iterator end() const;

    // A new map holding copies of these fields (nested maps and lists copied too).
    DocumentMap DeepCopy() const;
    // Same fields, whatever the identity.
    bool SameContent(const DocumentMap& other) const;
    // Same shared fields.
    bool operator==(const DocumentMap& other) const;

  private:
    std::shared_ptr<ValueFields> fields_;
};

// One dynamically typed value: none, text, boolean, 64-bit whole number, 64-bit floating
// number, timestamp, list of values or nested map. It keeps the kind it was made with.
class Value {
  public:
    enum class Kind { None, Text, Boolean, Integer, Double, Timestamp, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(bool boolean) : data_(boolean) {}
    Value(int integer) : data_(int64_t{integer}) {}
    Value(int64_t integer) : data_(integer) {}
    Value(double number) : data_(number) {}
    Value(Timestamp time) : data_(time) {}
    Value(ValueList list) : data_(std::make_shared<ValueList>(std::move(list))) {}
    Value(DocumentMap map) : data_(std::move(map)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool IsNone() const { return kind() == Kind::None; }
    bool IsText() const { return kind() == Kind::Text; }
    bool IsBoolean() const { return kind() == Kind::Boolean; }
    bool IsInteger() const { return kind() == Kind::Integer; }
    bool IsDouble() const { return kind() == Kind::Double; }
    bool IsTimestamp() const { return kind() == Kind::Timestamp; }
    bool IsList() const { return kind() == Kind::List; }
    bool IsMap() const { return kind() == Kind::Map; }

    // Typed access; the wrong kind raises ConversionError.
    const std::string& AsText() const;
    bool AsBoolean() const;
    int64_t AsInteger() const;
    double AsDouble() const;
    const Timestamp& AsTimestamp() const;
    const ValueList& AsList() const;
    ValueList& AsList();
    const DocumentMap& AsMap() const;

    // Same kind and same content (maps and lists compared element by element).
    bool Equals(const Value& other) const;
    Value DeepCopy() const;

    static const char* KindName(Kind kind);

  private:
    std::variant<std::monostate, std::string, bool, int64_t, double, Timestamp,
                 std::shared_ptr<ValueList>, DocumentMap>
        data_;
};

inline bool DocumentMap::ContainsKey(const std::string& key) const {
    return fields_->count(key) != 0;
}
inline bool DocumentMap::operator==(const DocumentMap& other) const {
    return fields_.get() == other.fields_.get();
}
inline ValueFields& DocumentMap::Fields() { return *fields_; }
inline const ValueFields& DocumentMap::Fields() const { return *fields_; }
inline Value& DocumentMap::operator[](const std::string& key) { return (*fields_)[key]; }
inline bool DocumentMap::Remove(const std::string& key) { return fields_->erase(key) != 0; }
inline size_t DocumentMap::Count() const { return fields_->size(); }
inline bool DocumentMap::Empty() const { return fields_->empty(); }
inline ValueFields::const_iterator DocumentMap::begin() const { return fields_->begin(); }
inline ValueFields::const_iterator DocumentMap::end() const { return fields_->end(); }

}  // namespace kavlo
