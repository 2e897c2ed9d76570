// Shared by both backends and sfxpack: the pieces of a list held in one text, as PATH, PATHEXT
// and the layer's WIN16_LIBPATH and WIN16_DRIVES hold them. Plain code over standard headers,
// so that the files that include the system's headers take it too. Implemented in
// common/Strings.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win16 {

// The pieces of list between its separators, in order, empty ones included: "a;;b" gives "a",
// "" and "b"; an empty list gives one empty piece.
std::vector<std::string> SplitList(std::string_view list, char separator);
std::vector<std::wstring> SplitList(std::wstring_view list, wchar_t separator);

}  // namespace win16
