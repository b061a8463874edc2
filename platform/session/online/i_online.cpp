// An online session as the PC sees it: the PC's keyboard spans several
// machines. Every machine runs the whole game; they exchange only key
// bytes. The bytes this machine's keyboard makes at retrace N are sent to
// all and reach the game at retrace N + delay on every machine; before a
// retrace runs, every machine's bytes for it must have arrived.
//
// Here the session meets the PC: the hosting machine's relay or the
// joining machine's connection (hosting.h, guest.h) is served over the
// build's transports (UDP, or WebSocket to a room server; the page has only
// the latter) while the PC waits, the keyboard's bytes go through the
// machine's part of the session (member.h) at every retrace boundary, and
// the PC runs on a clock every machine keeps in step (a joining machine
// replays the session so far at full speed, without picture).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "i_online.h"

#include "data_digests.h"
#include "guest.h"
#include "hosting.h"
#include "i_clock.h"
#include "i_config.h"
#include "i_frame.h"
#include "i_key_input.h"
#include "i_options.h"
#include "i_own_worm.h"
#include "i_quit.h"
#include "i_timer.h"
#include "net_transport.h"
#include "paced_clock.h"
#include "room_address.h"
#include "wait_note.h"
#include "worm_owners.h"

enum Role { ROLE_OFF, ROLE_HOST, ROLE_GUEST };

// After this long without a machine's bytes, whom the game waits for is said.
static const uint64_t WAIT_NOTICE_NS = 2000000000ULL;
// The reason a session ended stays in the window until a key or this.
static const int LAST_WORD_SECONDS = 5;
// Lines of the window's notices are broken before this many characters.
static const size_t NOTICE_COLUMNS = 48;

static int role;
static PcOptions pc_settings; // as online_connect was given them
static OnlineOptions options;
static int ended; // the session is over; keys stay with this machine
static uint64_t started_ns;
static OnlineHost host;
static int host_port; // hosting: the port taken
static OnlineGuest guest;
// The backend the PC runs on, under the session's.
static const Backend *inner;
// What the note over the picture's edge is made from.
static WaitNotes notes;
// The set-up the session started from ("" for the game's own), who owns
// which worm, this player's own keys, and whether this machine's claim of
// a worm has gone out; the worm last told to the player, and said on the
// console.
static std::string session_setup;
static WormOwners owners;
static OwnKeys own_keys;
static int claim_sent;
static int own_worm_shown = -1, own_worm_said = -1;

static uint64_t real_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

static void print_line(int to_stderr, const std::string &line)
{
    fprintf(to_stderr ? stderr : stdout, "kivo: %s\n", line.c_str());
}

static void log_line(void *, int to_stderr, const std::string &line)
{
    print_line(to_stderr, line);
}

static const SessionLog console = {nullptr, log_line};

static uint64_t clock_now(void *)
{
    return real_ns();
}

static const SessionClock real_clock = {nullptr, clock_now};

static Member *member(void)
{
    return role == ROLE_HOST ? &host.member : &guest.member;
}

static int online_active(void)
{
    return role != ROLE_OFF && !ended;
}

// The other machines in the session now, one bit per machine number.
static unsigned company(void)
{
    unsigned machines = 0;
    for (const LockstepStay &m : member()->ls.stays)
        if (m.leave == LOCKSTEP_NEVER && m.machine != member()->machine)
            machines |= 1u << m.machine;
    return machines;
}

// The company as the title shows it, checked at every retrace.
static unsigned company_shown;

// The machines as "machine 2" or "machines 1, 3"; "" for none.
static std::string machines_named(unsigned machines)
{
    std::string numbers;
    int count = 0;
    for (int machine = 0; machine < NET_MAX_MACHINES; machine++)
        if (machines & (1u << machine))
            numbers += (count++ ? ", " : "") + std::to_string(machine + 1);
    return count == 0 ? "" : (count == 1 ? "machine " : "machines ") + numbers;
}

// The keys the player steers their own worm with, as the title says them.
static std::string own_keys_named(void)
{
    if (own_keys.left == OWN_KEYS_LEFT && own_keys.right == OWN_KEYS_RIGHT)
        return "Left/Right arrows";
    return "your keys of worm 1";
}

// The window's title: the room (on a room server), which machine this is
// and which others are in, the worm this machine's player steers, and what
// it waits for.
static void show_title(const std::string &waiting_for)
{
    std::string line = "machine " + std::to_string(member()->machine + 1);
    if (role == ROLE_GUEST && !guest.room.empty())
        line = "room " + guest.room + " - " + line;
    company_shown = company();
    if (company_shown)
        line += " with " + machines_named(company_shown);
    if (own_worm_shown >= 0)
        line += " - your worm: " + std::to_string(own_worm_shown + 1) + " (" + own_keys_named() +
                ")";
    if (!waiting_for.empty())
        line += " - waiting for " + waiting_for;
    inner->show_status(line.c_str());
}

// The text broken into lines of at most NOTICE_COLUMNS, at spaces.
static std::string wrapped(const std::string &text)
{
    std::string out, line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.size() + 1 + word.size() > NOTICE_COLUMNS) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out + line;
}

// Ends the session with a message, shown in the window too until a key or
// a few seconds pass; the game ends in order with the status.
static void end_session(const std::string &why, int status)
{
    if (ended)
        return;
    ended = 1;
    if (!notes.shown.empty())
        inner->show_note(nullptr);
    if (!why.empty()) {
        print_line(1, why);
        std::string word = wrapped(std::string(1, (char)toupper(why[0])) + why.substr(1) + ".");
        inner->show_notice(word.c_str(), LAST_WORD_SECONDS);
    }
    system_request_quit(status, "network");
}

// Ends the session when its network side has ended it.
static void check_ended(void)
{
    if (role == ROLE_GUEST && guest.state == GUEST_ENDED)
        end_session(guest.reason, guest.status);
    else if (role == ROLE_HOST && host.started && host.member.state != MEMBER_PLAYING)
        end_session(member_end_reason(&host.member), 1);
}

// Serves every event that has come, waiting up to timeout_ms for the first.
static void pump_network(int timeout_ms)
{
    if (role == ROLE_HOST)
        host_pump(&host, timeout_ms);
    else
        guest_pump(&guest, timeout_ms);
    check_ended();
}

// Serves the network and the window, sleeping about ms milliseconds.
static void serve_a_moment(int ms)
{
    pump_network(ms);
    inner->wait_until(inner->now_ns());
}

// Nonzero while a joining machine replays the session so far: the retrace
// ahead comes before its first live one.
static int replaying(void)
{
    return role == ROLE_GUEST && !ended && member_replaying(&guest.member, I_RetraceCount() + 1);
}

// The note over the picture's edge as it should read now, for a machine
// that has waited waited_ns at retrace (when waiting) or runs on.
static void show_note(uint64_t retrace, int waiting, uint64_t waited_ns)
{
    uint64_t now = real_ns();
    std::string text =
        wait_note_text(wait_notes_facts(&notes, member(), role == ROLE_GUEST ? &guest : nullptr,
                                        retrace, waiting, waited_ns, now));
    if (wait_notes_change(&notes, text, now))
        inner->show_note(text.empty() ? nullptr : text.c_str());
}

// --- the worms of the machines ---

// Tells the player which worm is theirs once that changed: the mark on the
// title, the window's title, and (once it replays no more) the console.
static void tell_own_worm(void)
{
    int worm = worm_owners_worm_of(&owners, member()->machine);
    if (worm != own_worm_shown) {
        own_worm_shown = worm;
        own_worm_show(worm);
        show_title("");
    }
    if (worm != own_worm_said && !replaying()) {
        own_worm_said = worm;
        print_line(0, worm >= 0 ? "your worm is worm " + std::to_string(worm + 1) + " (" +
                                      own_keys_named() + ")"
                                : "no worm is free for this machine");
    }
}

// A pass of the title's worm selection: the set-up lines it takes.
static const char *title_pass(const char *current)
{
    if (!online_active())
        return nullptr;
    const char *lines = worm_owners_title_pass(&owners, current);
    tell_own_worm();
    return lines;
}

// During a match the player's own keys become those of the worm this
// machine owns; its first bytes claim a worm.
static void own_worm_keys(uint64_t retrace, std::vector<unsigned char> *bytes)
{
    if (!owners.active)
        return;
    int worm = worm_owners_worm_of(&owners, member()->machine);
    own_keys_translate(&own_keys, worm >= 0 ? &owners.setup[worm] : nullptr,
                       system_match_underway(), bytes);
    if (!claim_sent && !member_replaying(member(), retrace)) {
        bytes->push_back(OWN_WORM_CLAIM);
        claim_sent = 1;
    }
}

// The set-up this machine's player remembers, for their own keys: their
// script's set-up lines, else their set-up file ("" on a first run); ""
// when the run keeps none.
static std::string remembered_setup(const PcOptions &o)
{
    if (o.script_setup_given)
        return o.script_setup;
    const char *path = I_ConfigFile();
    const char *fault;
    const char *text = path ? I_ConfigFileText(path, &fault) : nullptr;
    return text ? text : "";
}

// --- the retrace step ---

static uint64_t screen_digest(void)
{
    const unsigned char *indices, *dac6;
    int w, h;
    video_shown_indices(&indices, &dac6);
    video_shown_size(&w, &h);
    uint64_t d = net_digest(indices, (size_t)w * (size_t)h, NET_DIGEST_SEED);
    return net_digest(dac6, 768, d);
}

// Waits, serving the network and the window, until every machine's bytes
// for retrace are here, the session ends, or the user asks to quit; the
// note says at once what it waits for, the title after a while. Returns
// the nanoseconds waited.
static uint64_t wait_for(uint64_t retrace)
{
    uint64_t since = real_ns();
    std::string told; // whom the title names
    while (!ended && !member_ready(member(), retrace)) {
        if (system_quit_pending()) {
            ended = 1;
            return real_ns() - since;
        }
        if (role == ROLE_GUEST)
            guest_stuck_at(&guest, retrace);
        uint64_t waited = real_ns() - since;
        show_note(retrace, 1, waited);
        std::string who = wait_notes_whom(member(), role == ROLE_GUEST ? &guest : nullptr, retrace);
        if (waited > WAIT_NOTICE_NS && who != told) {
            if (told.empty())
                print_line(0, "waiting for " + who);
            show_title(who);
            told = who;
        }
        serve_a_moment(1);
    }
    if (!told.empty())
        show_title("");
    return real_ns() - since;
}

// The keyboard's seam: bytes holds this machine's bytes of this retrace and
// becomes every machine's bytes for it.
static void exchange(uint64_t retrace, std::vector<unsigned char> *bytes)
{
    if (!online_active())
        return;
    pump_network(0);
    while (role == ROLE_GUEST && !guest.member.synced && online_active() &&
           !system_quit_pending())
        serve_a_moment(1);
    if (!online_active())
        return;
    if (company() != company_shown)
        show_title("");
    member()->period_us = (uint32_t)(1000000 / timer_rate());
    own_worm_keys(retrace, bytes);
    member_hand_in(member(), retrace, *bytes);
    if (member_digest_due(member(), retrace))
        member_digest(member(), retrace, screen_digest());
    pump_network(0);
    uint64_t waited = wait_for(retrace);
    if (ended) {
        bytes->clear();
        return;
    }
    wait_notes_delivered(&notes, &member()->ls, retrace, system_match_underway());
    if (!replaying())
        wait_notes_retrace(&notes, real_ns(), inner->now_ns(), waited, member()->delay);
    member_deliver(member(), retrace, bytes);
    worm_owners_delivered(&owners, &member()->ls, retrace);
    tell_own_worm();
    show_note(retrace, 0, 0);
}

// --- start and end ---

// Machines in the session now.
static int machines_present(void)
{
    if (role == ROLE_HOST)
        return (int)relay_members(&host.relay).size();
    int present = 0;
    for (const LockstepStay &m : guest.member.ls.stays)
        present += m.leave == LOCKSTEP_NEVER;
    return present;
}

static RoomAddress room_address(void)
{
    return {options.room_tls, options.room_server, options.room_port, guest.room, options.room_page};
}

// What the window shows while the machine that opened a room waits: how
// others join, and who is in.
static std::string room_hold_notice(int wanted)
{
    int more = wanted - machines_present();
    std::string text = "Room " + guest.room + ": waiting for " + std::to_string(more) +
                       " more machine" + (more > 1 ? "s" : "") + " to join.\n\n";
    text += "On another machine:\n  kivo --room " + guest.where + "/" + guest.room +
            "\nor open:\n  " + room_address_link(room_address(), guest.room) +
            "\n\nIn the room:";
    for (const LockstepStay &m : guest.member.ls.stays)
        if (m.leave == LOCKSTEP_NEVER)
            text += "\n  machine " + std::to_string(m.machine + 1) +
                    (m.machine == guest.member.machine ? " (this machine)" : "");
    return text;
}

// Holds the start until the given number of machines are here, showing
// in the window how another machine joins and who is in.
static void hold_for_players(void)
{
    int wanted = options.players;
    std::vector<std::string> addresses =
        role == ROLE_HOST ? net_transports.own_addresses() : std::vector<std::string>();
    std::string shown; // the notice as last shown
    while (!ended && machines_present() < wanted) {
        if (role == ROLE_GUEST)
            guest_holding(&guest);
        std::string notice = role == ROLE_HOST
                                 ? host_hold_notice(&host, host_port, wanted, addresses)
                                 : room_hold_notice(wanted);
        if (notice != shown) {
            int more = wanted - machines_present();
            std::string what = std::to_string(more) + " more machine" + (more > 1 ? "s" : "");
            if (shown.empty())
                print_line(0, "waiting for " + what);
            show_title(what);
            inner->show_notice(notice.c_str(), 0);
            inner->show_note(("waiting for " + what + " to join").c_str());
            shown = notice;
        }
        system_serve_quit();
        serve_a_moment(10);
    }
    if (!shown.empty()) {
        inner->show_notice(nullptr, 0);
        inner->show_note(nullptr);
    }
    show_title("");
}

// What this machine brings to the session it hosts.
static RelayStart own_start(void)
{
    const PcOptions &m = pc_settings;
    const OnlineOptions &o = options;
    RelayStart start;
    start.settings.bios_ticks = I_BiosTicks();
    start.settings.cpu = (uint32_t)m.cpu;
    start.settings.video_kb = (uint32_t)m.video_kb;
    start.settings.no_svga = (uint8_t)m.no_svga;
    start.settings.no_vga = (uint8_t)m.no_vga;
    const char *origin;
    const char *setup = I_ConfigText(&origin);
    start.settings.setup = setup ? std::string(setup).substr(0, NET_MAX_SETUP) : "";
    session_setup = start.settings.setup;
    start.delay = o.delay;
    start.delay_fixed = o.delay_fixed;
    start.players = o.players;
    start.files = online_data_digests(".");
    return start;
}

// Waits for the answer to the guest's hello; a refusal or no answer ends
// the program.
static void await_welcome(void)
{
    while (guest.state == GUEST_JOINING) {
        system_serve_quit();
        guest_pump(&guest, 10);
    }
    if (guest.state == GUEST_ENDED) {
        if (!guest.reason.empty())
            print_line(1, guest.reason);
        exit(guest.status);
    }
}

// Starts connecting to the options' room server, to open a room (with
// create's settings) or to enter the room of the options' code.
static void open_to_room(const NetMessage &create)
{
    const OnlineOptions &o = options;
    guest_open(&guest, o.room_tls ? *net_transports.rooms_tls : *net_transports.rooms,
               o.room_server, o.room_port,
               online_data_digests("."), console, real_clock);
    guest_room(&guest, o.room_code, create);
}

// Joins the session hosted or the room named where the options say.
static void join(void)
{
    const OnlineOptions &o = options;
    if (o.room_given)
        open_to_room(NetMessage());
    else
        guest_open(&guest, *net_transports.direct, o.join_address, o.join_port,
                   online_data_digests("."), console, real_clock);
    await_welcome();
}

// Opens a room with this machine's start settings and says where others
// find it: its link on a line of its own on standard output.
static void open_room(void)
{
    RelayStart own = own_start();
    NetMessage create = NetMessage();
    create.delay = (uint8_t)own.delay;
    create.delay_fixed = (uint8_t)own.delay_fixed;
    create.players = (uint8_t)own.players;
    create.start = own.settings;
    open_to_room(create);
    await_welcome();
    print_line(0, "opened room " + guest.room + " on " + guest.where +
                      "; others join with kivo --room " + guest.where + "/" + guest.room +
                      " or the link:");
    printf("%s\n", room_address_link(room_address(), guest.room).c_str());
    // The page's link opens only a note where the server serves no page;
    // an installed program opens its own.
    std::string program_link = room_address_program_link(room_address(), guest.room);
    if (!program_link.empty())
        printf("%s\n", program_link.c_str());
}

// --- the session's backend: the PC's clock is its own, in step with
// the others; a window only keeps it in pace with the real clock ---

static uint64_t online_backend_wait_until(uint64_t target_ns)
{
    paced_clock_hurry(replaying());
    return inner->wait_until(target_ns);
}

// While the PC waits for its time, the network is served: pings are
// answered when they come and the others' bytes are taken in, not at the
// next retrace.
static void serve_while_waiting(void)
{
    if (online_active())
        pump_network(0);
}

static void online_backend_present(void)
{
    if (!replaying())
        inner->present();
}

// Key names come from the game's own table: a name from one machine's
// keyboard layout on the screen would make it differ from the others'.
static Backend online_backend;

OnlineStart online_connect(const Backend *backend, const PcOptions &pc,
                           const OnlineOptions &o)
{
    pc_settings = pc;
    options = o;
    OnlineStart start = OnlineStart();
    start.backend = backend;
    if (o.host_port < 0 && o.join_address.empty() && !o.room_given)
        return start;
    if (!net_transports.direct && !o.room_given) {
        print_line(1, "this build plays online only in rooms on a room server (--room)");
        exit(1);
    }
    inner = paced_backend(backend);
    paced_clock_serve(serve_while_waiting);
    started_ns = real_ns();
    if (o.host_port >= 0) {
        host_port = host_listen(&host, *net_transports.direct, o.host_port, console, real_clock);
        if (host_port < 0)
            exit(1);
        print_line(0, "hosting on port " + std::to_string(host_port));
        role = ROLE_HOST;
    } else if (o.room_given && o.room_code.empty()) {
        // The room is opened once the PC has its start settings.
        role = ROLE_GUEST;
    } else {
        join();
        role = ROLE_GUEST;
        start.joined = 1;
        start.settings = guest.start;
        session_setup = guest.start.setup;
    }
    own_keys_start(&own_keys, remembered_setup(pc).c_str());
    keyboard_set_exchange(exchange);
    own_worm_set_setup_changes(title_pass);
    online_backend = *inner;
    online_backend.wait_until = online_backend_wait_until;
    online_backend.present = online_backend_present;
    online_backend.layout_key_name = nullptr;
    start.backend = &online_backend;
    return start;
}

void online_hold(void)
{
    if (role == ROLE_HOST) {
        if (!host_start(&host, own_start()))
            exit(1);
        hold_for_players();
    } else if (role == ROLE_GUEST && options.room_given && options.room_code.empty()) {
        open_room();
        hold_for_players();
    } else if (role == ROLE_GUEST) {
        show_title("");
    }
    // A session started from the game's own set-up leaves the worms to the
    // players, as at one keyboard.
    if (role != ROLE_OFF)
        worm_owners_start(&owners, !session_setup.empty());
}

void online_shutdown(void)
{
    if (role == ROLE_OFF)
        return;
    uint64_t sent, received;
    if (role == ROLE_HOST)
        host_traffic(&host, &sent, &received);
    else
        guest_traffic(&guest, &sent, &received);
    double seconds = (double)(real_ns() - started_ns) / 1e9;
    printf("kivo: network traffic: %llu bytes sent, %llu received in %.1f s (%.0f bytes/s)\n",
           (unsigned long long)sent, (unsigned long long)received, seconds,
           seconds > 0 ? (double)(sent + received) / seconds : 0.0);
    if (role == ROLE_HOST)
        host_close(&host);
    else
        guest_close(&guest);
    role = ROLE_OFF;
}
