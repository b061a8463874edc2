// Room codes from the system's random bytes, each character drawn without
// bias.
#include "room_code.h"

#include "net_protocol.h"
#include "random_bytes.h"

std::string room_code_new(void)
{
    const size_t letters = sizeof NET_ROOM_CODE_LETTERS - 1;
    // Bytes at or above the largest multiple of the alphabet's size are
    // drawn again, so that every character is equally likely.
    const unsigned limit = 256 - 256 % letters;
    std::string code;
    while (code.size() < NET_ROOM_CODE_LENGTH) {
        unsigned char bytes[16];
        if (!random_bytes(bytes, sizeof bytes))
            return "";
        for (unsigned char b : bytes)
            if (b < limit && code.size() < NET_ROOM_CODE_LENGTH)
                code += NET_ROOM_CODE_LETTERS[b % letters];
    }
    return code;
}
