/*
 * Turns document values into text, booleans and 32-bit whole numbers. The text form is the base:
 * it is chosen by the value's kind, nested lists and maps recurse into it, and ToInt32 parses its
 * result, so changing how a kind is written can change which values convert to an integer.
 * ToBoolean looks at the kind itself and parses only texts. Where a value has no boolean or
 * integer reading, these conversions throw ConversionError instead of returning a default.
 */
#include "app/util/Convert.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "platform/docstore/TimestampText.h"

namespace kavlo {

namespace {

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view Convert::Trim(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string Convert::ToString(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // with a point in every locale: 2.5 gives "2.5" and 1.0 gives "1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

std::string Convert::ToString(const Timestamp& time) {
    return TimestampText::Format(time, TimestampText::kNanosUnlessWhole);
}

// Texts inside a list or map are neither quoted nor escaped, so the result cannot be parsed back
// reliably. A list of 1, true and a None value gives "[1, True, ]".
std::string Convert::ToString(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return "";
        case Value::Kind::Text:
            return value.AsText();
        case Value::Kind::Boolean:
            return value.AsBoolean() ? "True" : "False";
        case Value::Kind::Integer:
            return std::to_string(value.AsInteger());
        case Value::Kind::Double:
            return ToString(value.AsDouble());
        case Value::Kind::Timestamp:
            return ToString(value.AsTimestamp());
        case Value::Kind::List: {
            std::string text = "[";
            bool first = true;
            for (const auto& element : value.AsList()) {
                if (!first) text += ", ";
                first = false;
                text += ToString(element);
            }
            return text + "]";
        }
        case Value::Kind::Map: {
            std::string text = "{";
            bool first = true;
            for (const auto& [key, element] : value.AsMap()) {
                if (!first) text += ", ";
                first = false;
                text += key + ": " + ToString(element);
            }
            return text + "}";
        }
    }
    return "";
}

bool Convert::ToBoolean(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::None:
            return false;
        case Value::Kind::Boolean:
            return value.AsBoolean();
        case Value::Kind::Integer:
            return value.AsInteger() != 0;
        // NaN differs from 0, so it counts as true.
        case Value::Kind::Double:
            return value.AsDouble() != 0;
        // Only the two words are accepted, in any case and with outer white space; "1" and an
        // empty text throw, although the integer 1 is true.
        case Value::Kind::Text: {
            const std::string_view text = Trim(value.AsText());
            if (EqualsIgnoringCase(text, "true")) return true;
            if (EqualsIgnoringCase(text, "false")) return false;
            throw ConversionError("The text \"" + value.AsText() +
                                  "\" was not recognized as a valid boolean");
        }
        case Value::Kind::Timestamp:
        case Value::Kind::List:
        case Value::Kind::Map:
            break;
    }
    throw ConversionError(std::string("Cannot convert a ") + Value::KindName(value.kind()) +
                          " to a boolean");
}

int32_t Convert::ParseInt32(std::string_view original) {
    std::string_view text = Trim(original);
    bool negative = false;
    // At most one sign is taken, after the trimming. A lone "-" leaves an empty text, and "- 5"
    // leaves a space before the digit; both are refused below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only: from_chars alone would also take a second sign ("+-1").
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    int64_t magnitude = 0;
    if (digits) {
        // Leading zeros are fine; more than 10 significant digits is out of range anyway.
        while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
        // Ten digits always fit in 64 bits, so from_chars cannot overflow here and its result
        // needs no check.
        if (text.size() > 10)
            digits = false;
        else
            std::from_chars(text.data(), text.data() + text.size(), magnitude);
    }
    // Negating in 64 bits lets "-2147483648" through as the lowest value, while "2147483648" fails
    // the range test.
    const int64_t number = negative ? -magnitude : magnitude;
    if (!digits || number < INT32_MIN || number > INT32_MAX)
        throw ConversionError("The text \"" + std::string(original) +
                              "\" is not a 32-bit whole number");
    return static_cast<int32_t>(number);
}

// Going through text means a double of 2.5 throws rather than being rounded, and a None value
// throws because its text is empty.
int32_t Convert::ToInt32(const Value& value) { return ParseInt32(ToString(value)); }

}  // namespace kavlo
