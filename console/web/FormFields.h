// The fields of a form sent as application/x-www-form-urlencoded ("a=1&b=x+y"). A field whose
// escapes are broken is dropped; values are given as their bytes, not checked further here.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace FormFields {

std::map<std::string, std::string> Read(std::string_view body);

// The value of one parameter of a query string or cookie-like list, or "" ("a=1; b=2", ';').
std::string Parameter(std::string_view list, std::string_view name, char separator);

} // namespace FormFields
