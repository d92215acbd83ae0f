// What the JSON reader tells an observer, gathered for the tools that must
// say where something is: each departure from standard JSON with the value
// (or key) that holds it, and where each value lies. And the words that name
// a departure, or the likely mistake behind a rejection, and say how to write
// it in standard JSON, shared by `tskelvar-host json --explain` and the
// scenario reader. A rejection's mistake is found from the place where the
// grammar stopped and the bytes there, never by reading the text again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_parser.h"
#include "platform/json/json_value.h"

namespace scenario {

// One departure the grammar told.
struct JsonDepartureFound {
  platform::JsonDeparture kind;
  std::size_t offset;
  std::size_t length;
  std::size_t holder;  // index into JsonReading::holders(), or npos
};

// Where a value of the tree lies in the text.
struct JsonPlace {
  const platform::JsonValue* value;
  std::size_t offset;
  std::size_t keyOffset;  // its key's opening quote, or npos outside objects
};

// Gathers what one observed ParseJson tells.
class JsonReading : public platform::JsonObserver {
 public:
  // `keepPlaces`: whether to keep where each value lies.
  explicit JsonReading(bool keepPlaces) : keepPlaces_(keepPlaces) {}

  void value(const platform::JsonValue& value, std::size_t offset, std::size_t keyOffset,
             std::string_view key) override;
  void departure(platform::JsonDeparture kind, std::size_t offset, std::size_t length) override;

  const std::vector<JsonDepartureFound>& departures() const noexcept { return departures_; }
  // The value or key that holds each departure, as the reader read it,
  // written as JSON.
  const std::vector<std::string>& holders() const noexcept { return holders_; }
  // The place of `value`, the offset of its key if `atKey` and it has one;
  // npos when the text does not hold it.
  std::size_t placeOf(const platform::JsonValue* value, bool atKey) const noexcept;

 private:
  bool keepPlaces_;
  std::vector<JsonDepartureFound> departures_;
  std::vector<std::string> holders_;
  std::vector<JsonPlace> places_;
  std::size_t untold_ = 0;  // the first departure without its holder yet
};

// `bytes` as a JSON string, so that any bytes in it stay on one line.
std::string jsonQuoted(std::string_view bytes);

// A departure or a mistake named ("\P is not a JSON escape") and how to
// write what was meant in standard JSON ("write \\ for a backslash").
struct JsonDepartureWords {
  std::string what;
  std::string fix;
};

// The words for the departure at `found` in `text` whose holder, when it has
// one, is `holder`.
JsonDepartureWords describeDeparture(const JsonDepartureFound& found, std::string_view text,
                                     std::string_view holder);

// What a text's start says of UTF-16: a byte-order mark, or a NUL at every
// other byte over its first units (little-endian: "{\0\"\0"; big-endian:
// "\0{\0\""). Named, and how to write it so that a UTF-8 reader reads it;
// empty words when the start is not UTF-16.
JsonDepartureWords utf16Words(std::string_view text);

// The likely mistake behind a rejection, found from the grammar's rejection
// place and the bytes there, and its fix: an encoding, a NUL byte, a slip
// that other formats or editors bring (single quotes, comments, a leading +,
// curly quotes, a non-breaking space, an unquoted key, NaN and Infinity, a
// hexadecimal number, a missing comma), an exponent without a sign or a
// backslash meant as itself. Empty words when nothing is likely; `fix` may be
// empty alone.
JsonDepartureWords rejectionWords(std::string_view text, const platform::JsonDiagnosis& diagnosis);

// `reason` followed by `words` as a rejection names them: "REASON; WHAT: FIX",
// or "REASON; WHAT" without a fix, or REASON alone without words.
std::string withWords(std::string reason, const JsonDepartureWords& words);

}  // namespace scenario
