#pragma once
// A GUI program has no console of its own. Started from one (cmd,
// PowerShell), it borrows its parent's, so --help, errors and the credits
// appear there, in colour; handles it was given (a pipe, a file) are kept.
namespace loader::win32 {

void attach_parent_console();

// Whether stderr reaches anything: else a message box says what went wrong.
bool has_stderr();

}  // namespace loader::win32
