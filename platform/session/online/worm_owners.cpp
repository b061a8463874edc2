// Which machine steers which worm, and a machine's own keys turned into
// its worm's.
#include "worm_owners.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

// Letters and digits in pairs side by side on the keyboard, by their codes
// in the game's key table; none is a key of the title's menus (the arrows,
// Space, Enter, Esc, C, Num Lock).
const WormKeyPair WORM_KEY_POOL[] = {
    {44, 45} /* Z X */, {49, 50} /* N M */, {16, 17} /* Q W */, {24, 25} /* O P */,
    {30, 31} /* A S */, {37, 38} /* K L */, {34, 35} /* G H */, {20, 21} /* T Y */,
    {32, 33} /* D F */, {47, 48} /* V B */, {2, 3} /* 1 2 */,   {4, 5} /* 3 4 */,
    {6, 7} /* 5 6 */,   {8, 9} /* 7 8 */,   {10, 11} /* 9 0 */, {22, 23} /* U I */,
};
const int WORM_KEY_POOL_SIZE = (int)(sizeof WORM_KEY_POOL / sizeof WORM_KEY_POOL[0]);

static const int HIGHEST_KEY = 255;

void worm_setup_read(const char *text, WormSetup worms[OWNED_WORMS])
{
    for (const char *at = text; at && *at;) {
        size_t length = strcspn(at, "\n");
        char line[256];
        size_t kept = std::min(length, sizeof line - 1);
        memcpy(line, at, kept);
        line[kept] = 0;
        char *comment = strchr(line, '#');
        if (comment)
            *comment = 0;
        int worm, value;
        char field[16];
        if (sscanf(line, " worm%d.%15[a-z] = %d", &worm, field, &value) == 3 && worm >= 1 &&
            worm <= OWNED_WORMS && value >= 0 && value <= HIGHEST_KEY) {
            WormSetup *w = &worms[worm - 1];
            if (!strcmp(field, "enabled"))
                w->enabled = value;
            else if (!strcmp(field, "left"))
                w->left = value;
            else if (!strcmp(field, "right"))
                w->right = value;
            else if (!strcmp(field, "computer"))
                w->computer = value;
        }
        at += length + (at[length] ? 1 : 0);
    }
}

void worm_owners_start(WormOwners *o, int active)
{
    *o = WormOwners();
    o->active = active;
    for (int &worm : o->before)
        worm = -1;
}

static int owner_of(const WormOwners *o, int worm)
{
    for (const WormClaim &c : o->claims)
        if (c.worm == worm)
            return c.machine;
    return -1;
}

int worm_owners_worm_of(const WormOwners *o, int machine)
{
    for (const WormClaim &c : o->claims)
        if (c.machine == machine)
            return c.worm;
    return -1;
}

static const LockstepStay *stay_of(const Lockstep *ls, uint32_t stay)
{
    for (const LockstepStay &m : ls->stays)
        if (m.stay == stay)
            return &m;
    return nullptr;
}

static int claimed(const WormOwners *o, uint32_t stay)
{
    for (const WormClaim &c : o->claims)
        if (c.stay == stay)
            return 1;
    return 0;
}

static int players_worm(const WormSetup &w)
{
    return w.enabled && !w.computer;
}

// The first worm that passes test and no machine owns: the machine
// number's former worm first.
template <typename Test> static int free_worm(const WormOwners *o, int machine, Test test)
{
    int former = o->before[machine];
    if (former >= 0 && owner_of(o, former) < 0 && test(o->setup[former]))
        return former;
    for (int w = 0; w < OWNED_WORMS; w++)
        if (owner_of(o, w) < 0 && test(o->setup[w]))
            return w;
    return -1;
}

static void give(WormOwners *o, WormClaim *c, int worm)
{
    c->worm = worm;
    o->before[c->machine] = worm;
}

// Claims that wait get free enabled players' worms.
static void give_players_worms(WormOwners *o)
{
    if (!o->setup_known)
        return;
    for (WormClaim &c : o->claims) {
        if (c.worm >= 0)
            continue;
        int worm = free_worm(o, c.machine, players_worm);
        if (worm >= 0)
            give(o, &c, worm);
    }
}

void worm_owners_delivered(WormOwners *o, const Lockstep *ls, uint64_t retrace)
{
    if (!o->active)
        return;
    o->claims.erase(std::remove_if(o->claims.begin(), o->claims.end(),
                                   [ls, retrace](const WormClaim &c) {
                                       const LockstepStay *m = stay_of(ls, c.stay);
                                       return !m || m->leave <= retrace;
                                   }),
                    o->claims.end());
    for (const LockstepStay &m : ls->stays) {
        int present = m.join <= retrace && retrace < m.leave;
        if (present && !m.keys.empty() && m.keys.begin()->first <= retrace &&
            !claimed(o, m.stay))
            o->claims.push_back({m.stay, m.machine, -1});
    }
    give_players_worms(o);
}

// Keys that a worm other than `worm` holds: those of enabled players'
// worms and of owned worms.
static int key_taken(const WormOwners *o, int worm, int code)
{
    for (int w = 0; w < OWNED_WORMS; w++) {
        const WormSetup &s = o->setup[w];
        if (w != worm && (players_worm(s) || owner_of(o, w) >= 0) &&
            (s.left == code || s.right == code))
            return 1;
    }
    return 0;
}

static void add_line(WormOwners *o, int worm, const char *field, int value)
{
    char line[48];
    snprintf(line, sizeof line, "worm%d.%s = %d\n", worm + 1, field, value);
    o->lines += line;
}

// Gives the worm the first pair of the pool that no other worm holds.
static void give_pool_keys(WormOwners *o, int worm)
{
    for (int i = 0; i < WORM_KEY_POOL_SIZE; i++) {
        const WormKeyPair &pair = WORM_KEY_POOL[i];
        if (!key_taken(o, worm, pair.left) && !key_taken(o, worm, pair.right)) {
            o->setup[worm].left = pair.left;
            o->setup[worm].right = pair.right;
            add_line(o, worm, "left", pair.left);
            add_line(o, worm, "right", pair.right);
            return;
        }
    }
}

// A disabled worm becomes an enabled player's worm, with its own keys
// when it has two that no other worm holds.
static void enable_worm(WormOwners *o, int worm)
{
    WormSetup *s = &o->setup[worm];
    s->enabled = 1;
    s->computer = 0;
    add_line(o, worm, "enabled", 1);
    add_line(o, worm, "computer", 0);
    if (!s->left || !s->right || s->left == s->right || key_taken(o, worm, s->left) ||
        key_taken(o, worm, s->right))
        give_pool_keys(o, worm);
}

static int disabled_worm(const WormSetup &w)
{
    return !w.enabled;
}

// Claims still without a worm get a disabled one, enabled.
static void give_disabled_worms(WormOwners *o)
{
    for (WormClaim &c : o->claims) {
        if (c.worm >= 0)
            continue;
        int worm = free_worm(o, c.machine, disabled_worm);
        if (worm >= 0) {
            give(o, &c, worm);
            enable_worm(o, worm);
        }
    }
}

static int share_a_key(const WormSetup &a, const WormSetup &b)
{
    for (int code : {a.left, a.right})
        if (code && (code == b.left || code == b.right))
            return 1;
    return 0;
}

// Worms of different machines that share a key are parted: the one whose
// keys changed since the last pass gets new ones, else the later one.
static void part_shared_keys(WormOwners *o, const WormSetup before[OWNED_WORMS])
{
    for (int b = 1; b < OWNED_WORMS; b++) {
        for (int a = 0; a < b; a++) {
            int owner_a = owner_of(o, a), owner_b = owner_of(o, b);
            if (owner_a < 0 || owner_b < 0 || owner_a == owner_b ||
                !share_a_key(o->setup[a], o->setup[b]))
                continue;
            int a_changed = o->setup[a].left != before[a].left ||
                            o->setup[a].right != before[a].right;
            int b_changed = o->setup[b].left != before[b].left ||
                            o->setup[b].right != before[b].right;
            give_pool_keys(o, a_changed && !b_changed ? a : b);
        }
    }
}

const char *worm_owners_title_pass(WormOwners *o, const char *current)
{
    if (!o->active)
        return nullptr;
    WormSetup before[OWNED_WORMS];
    std::copy(o->setup, o->setup + OWNED_WORMS, before);
    std::fill(o->setup, o->setup + OWNED_WORMS, WormSetup());
    worm_setup_read(current, o->setup);
    if (!o->setup_known)
        std::copy(o->setup, o->setup + OWNED_WORMS, before);
    o->setup_known = 1;
    o->lines.clear();
    give_players_worms(o);
    give_disabled_worms(o);
    part_shared_keys(o, before);
    return o->lines.empty() ? nullptr : o->lines.c_str();
}

void own_keys_start(OwnKeys *k, const char *own_setup)
{
    *k = OwnKeys();
    WormSetup worms[OWNED_WORMS] = {};
    worm_setup_read(own_setup, worms);
    const WormSetup &first = worms[0];
    int usable = first.left && first.right && first.left != first.right;
    k->left = usable ? first.left : OWN_KEYS_LEFT;
    k->right = usable ? first.right : OWN_KEYS_RIGHT;
}

void own_keys_translate(OwnKeys *k, const WormSetup *worm, int in_match,
                        std::vector<unsigned char> *bytes)
{
    std::vector<unsigned char> out;
    for (unsigned char b : *bytes) {
        if (b == 0xE0) {
            k->prefix = 128;
            continue;
        }
        int code = (b & 0x7F) + k->prefix;
        int release = b & 0x80;
        k->prefix = 0;
        int sent = code;
        if (release) {
            if (k->sent_as[code])
                sent = k->sent_as[code];
            k->sent_as[code] = 0;
        } else {
            if (in_match && worm && code == k->left && worm->left)
                sent = worm->left;
            else if (in_match && worm && code == k->right && worm->right)
                sent = worm->right;
            k->sent_as[code] = (short)sent;
        }
        if (sent >= 128)
            out.push_back(0xE0);
        out.push_back((unsigned char)((sent & 0x7F) | release));
    }
    *bytes = out;
}
