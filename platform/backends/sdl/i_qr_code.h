// A link as a QR code, for the window's notices (libqrencode).
#ifndef I_QR_CODE_H
#define I_QR_CODE_H

#include <string>
#include <vector>

// The QR code of text (error correction level M, its bytes as they are):
// its width in modules, with modules[row * width + col] 1 for a dark
// module; 0, with modules empty, when text does not fit in a QR code.
int qr_code_of(const std::string &text, std::vector<unsigned char> *modules);

#endif
