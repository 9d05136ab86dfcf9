#include "key_sequences.hpp"

namespace loader {

std::optional<key> key_of_tilde_number(int n) {
    switch (n) {
        case 1: case 7: return extended_key(scan_code::home);
        case 2: return extended_key(scan_code::insert);
        case 3: return extended_key(scan_code::del);
        case 4: case 8: return extended_key(scan_code::end);
        case 5: return extended_key(scan_code::page_up);
        case 6: return extended_key(scan_code::page_down);
        case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
        case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
        case 23: case 24: return function_key(n - 12);
        default: return std::nullopt;
    }
}

std::optional<key> key_of_final_letter(char final_byte) {
    switch (final_byte) {
        case 'A': return extended_key(scan_code::up);
        case 'B': return extended_key(scan_code::down);
        case 'C': return extended_key(scan_code::right);
        case 'D': return extended_key(scan_code::left);
        case 'H': return extended_key(scan_code::home);
        case 'F': return extended_key(scan_code::end);
        case 'P': return function_key(1);
        case 'Q': return function_key(2);
        case 'R': return function_key(3);
        case 'S': return function_key(4);
        case 'Z': return tab_key;  // Shift+Tab
        default: return std::nullopt;
    }
}

}  // namespace loader
