// The keyboard side of the PC: the interrupt vector table, the keyboard
// controller's data port 0x60, the interrupt controller's port 0x20, and a
// queue of controller bytes that reach the vector 9 routine at retrace
// boundaries.
#include "i_keyboard.h"

#include <map>
#include <vector>

#include "i_key_input.h"
#include "i_system.h"
#include "pc_testing.h"

static const unsigned short PORT_KBD_DATA = 0x60;
static const unsigned short PORT_PIC_COMMAND = 0x20;
static const unsigned char PIC_EOI = 0x20;
static const int KEYBOARD_VECTOR = 9;

// Bytes the controller holds at most; more are lost, as a keyboard's own
// buffer loses them when nobody reads it.
static const int PENDING_MAX = 1024;

// The vector table and the controller: PC state, which a snapshot
// copies.
static struct {
    I_InterruptHandler vectors[256];
    unsigned char data_latch;
    // IRQ 1 is in service from its interrupt until the routine acknowledges
    // it; meanwhile the next byte waits.
    int irq_in_service;
    // Bytes in the keyboard controller, waiting for their interrupt: a ring.
    unsigned char pending[PENDING_MAX];
    int pending_first, pending_count;
} controller;
// The bytes due at the boundary being passed, on their way through the
// exchange to the controller.
static std::vector<unsigned char> arriving;
// Bytes handed in, by the retrace they are due at.
static std::map<uint64_t, std::vector<unsigned char>> scheduled;
static KeyboardExchange exchange;
static KeyboardWitness witness;

// The BIOS keyboard routine: takes the byte and forgets it.
static void bios_keyboard_routine(void)
{
    I_InByte(PORT_KBD_DATA);
    I_OutByte(PORT_PIC_COMMAND, PIC_EOI);
}

void keyboard_init(void)
{
    for (auto &v : controller.vectors)
        v = nullptr;
    controller.vectors[KEYBOARD_VECTOR] = bios_keyboard_routine;
    controller.data_latch = 0;
    controller.irq_in_service = 0;
    controller.pending_count = 0;
    arriving.clear();
    scheduled.clear();
}

void keyboard_state(void **at, size_t *bytes)
{
    *at = &controller;
    *bytes = sizeof controller;
}

void keyboard_set_exchange(KeyboardExchange e)
{
    exchange = e;
}

void keyboard_set_witness(KeyboardWitness w)
{
    witness = w;
}

I_InterruptHandler I_GetVector(int vector)
{
    return vector >= 0 && vector < 256 ? controller.vectors[vector] : nullptr;
}

void I_SetVector(int vector, I_InterruptHandler handler)
{
    if (vector < 0 || vector >= 256)
        return;
    controller.vectors[vector] = handler;
    I_Trace("set_vector", ",\"vector\":%d,\"bios\":%s", vector,
            vector == KEYBOARD_VECTOR && handler == bios_keyboard_routine ? "true" : "false");
}

unsigned char I_InByte(unsigned short port)
{
    return port == PORT_KBD_DATA ? controller.data_latch : 0xFF;
}

void I_OutByte(unsigned short port, unsigned char value)
{
    if (port == PORT_PIC_COMMAND && value == PIC_EOI)
        controller.irq_in_service = 0;
}

void keyboard_schedule_bytes(uint64_t retrace, const unsigned char *bytes, int count)
{
    std::vector<unsigned char> &at = scheduled[retrace];
    at.insert(at.end(), bytes, bytes + count);
}

void keyboard_flush_bytes(void)
{
    controller.pending_count = 0;
    arriving.clear();
    scheduled.clear();
}

int keyboard_code_bytes(int code, int down, unsigned char *out)
{
    int n = 0;
    if (code >= 128)
        out[n++] = 0xE0;
    out[n++] = (unsigned char)((code & 0x7F) | (down ? 0 : 0x80));
    return n;
}

// The controller takes the bytes behind those it holds, as far as it has
// room.
static void hold_pending(const std::vector<unsigned char> &bytes)
{
    for (unsigned char byte : bytes) {
        if (controller.pending_count == PENDING_MAX)
            return;
        int at = (controller.pending_first + controller.pending_count++) % PENDING_MAX;
        controller.pending[at] = byte;
    }
}

// The byte the controller has held longest.
static unsigned char take_pending(void)
{
    unsigned char byte = controller.pending[controller.pending_first];
    controller.pending_first = (controller.pending_first + 1) % PENDING_MAX;
    controller.pending_count--;
    return byte;
}

static void interrupt(unsigned char byte)
{
    controller.data_latch = byte;
    controller.irq_in_service = 1;
    if (controller.vectors[KEYBOARD_VECTOR])
        controller.vectors[KEYBOARD_VECTOR]();
}

void keyboard_deliver(uint64_t retrace)
{
    while (!scheduled.empty() && scheduled.begin()->first <= retrace) {
        arriving.insert(arriving.end(), scheduled.begin()->second.begin(),
                        scheduled.begin()->second.end());
        scheduled.erase(scheduled.begin());
    }
    if (exchange)
        exchange(retrace, &arriving);
    hold_pending(arriving);
    arriving.clear();
    while (controller.pending_count && !controller.irq_in_service) {
        unsigned char byte = take_pending();
        if (witness)
            witness(retrace, byte);
        interrupt(byte);
    }
}

int keyboard_raise_interrupt(unsigned char byte)
{
    interrupt(byte);
    int acknowledged = !controller.irq_in_service;
    controller.irq_in_service = 0;
    return acknowledged;
}
