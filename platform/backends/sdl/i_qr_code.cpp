// A link as a QR code: libqrencode makes the symbol; the lowest bit of each
// of its module bytes says dark or light.
#include "i_qr_code.h"

#include <qrencode.h>

int qr_code_of(const std::string &text, std::vector<unsigned char> *modules)
{
    modules->clear();
    QRcode *code = QRcode_encodeData((int)text.size(), (const unsigned char *)text.data(), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return 0;
    int width = code->width;
    modules->resize((size_t)width * width);
    for (size_t i = 0; i < modules->size(); i++)
        (*modules)[i] = code->data[i] & 1;
    QRcode_free(code);
    return width;
}
