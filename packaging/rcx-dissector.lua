-- Wireshark dissector for the LEGO RCX infrared protocol, as infrarot-spion
-- records the line: `infrarot-spion --record FILE` writes pcapng with link
-- type 147 (LINKTYPE_USER0), the raw bytes of the serial line, one packet
-- per stretch of bytes that came together.
--
-- An RCX packet does not keep to the capture's packets: one may bring half
-- of it, or a request and the start of its reply. So the bytes of each port
-- go through a framer that follows the protocol view's rules
-- (monitor/RcxProtokoll.cpp) step for step, each function named for the one
-- it follows there: the header 55 FF 00 (a lost 0x55 forgiven), then
-- byte/complement pairs, the last pair the checksum; the length from the
-- opcode, from a transfer-data block's own length field, for an opcode the
-- table does not know from the rule of its low three bits, or where the
-- chain of pairs ends; a frame of another length than its opcode's named with the
-- bytes it has too many or too few; a reply is the packet whose opcode is
-- the complement of the last request's (damaged or not) while a reply to it
-- is owed; what follows the point where a frame ended is taken anew; a
-- set-message is tested as the monitor tests it; a pause ends what is open.
-- Each RCX packet is shown in the capture packet that brings its last byte
-- (what a pause ends, in the packet after the pause), with its bytes in a
-- tab of their own: request or reply, opcode and name (the reply named for
-- its request), checksum right or wrong, the set-message's value. With two
-- passes (tshark -2, or Wireshark once the file is read) what is still open
-- at the end of the capture is shown in its last packet.
--
-- A capture of a day holds about a million RCX packets, so the framer runs
-- once, on the first look at each capture packet, and keeps for a second
-- look only what it cannot make again: per RCX packet its line, its bytes
-- and one number (kind, opcode, the opcode it is named for, flags), in
-- flat lists; per capture packet where its RCX packets begin in them. The
-- tree and the Info column are made from those at every look. The view's own
-- lines about a download as a whole (summaries, listings) are not given
-- here, nor brickOS LNP and leJOS LLC packets: their bytes are noise to
-- this framer.
--
-- The opcode table and the frame's constants below are made from the
-- program's own (monitor/RcxOpcodes.cpp, monitor/RcxGrundlagen.h) when the
-- program is built; the tshark test compares this framer with the protocol
-- view on a stream with every kind of fault.

-- Wireshark runs every plugin it finds, then each -X lua_script: given,
-- each in a scope of its own: the dissector installed and named again
-- finds its protocol registered, and leaves it as it is, with no error.
local registered_now, rcx = pcall(Proto, "rcx", "LEGO RCX infrared protocol")
if not registered_now then return end

-- name; data: a request's data bytes (a transfer-data block: at least);
-- reply: the data bytes of its reply, false for none, "count" for the
-- request's third byte, "entries" for three a datalog entry.
local opcodes = {
-- @OPCODES@
}

-- Runs of bytes outside any packet that a tool sends on purpose (a
-- keep-alive, a tower wake-up), by name; any other run is noise.
local named_noise = {
-- @NOISE@
}
local noise_names = {} -- by the run's bytes as a string
for _, run in ipairs(named_noise) do noise_names[string.char(table.unpack(run.bytes))] = run.name end
local function noise_name(bytes) return noise_names[bytes] or "Noise" end -- RauschName

-- The frame: header, set-message and remote opcodes, the longest frame kept.
-- @FRAME@
local shortest = header_length + 4 -- a bare packet: header, opcode pair, checksum pair
local no_reply, unknown = -1, -2   -- reply lengths: none at all; the request lacks the bytes that tell
local retry = 2                    -- seconds within which a tool retries a request
-- Silence after which what is open ends: a FIFO's worth of bytes at
-- 2400 bit/s 8O1 and 4 hundredths, in hundredths as the monitor counts.
local character_time = 11 / 2400
local pause = (4 + math.ceil(16 * 11 * 100 / 2400)) / 100

-- The kinds of RCX packet, and the opcodes' names, as the fields show them.
local REQUEST, REPLY, MESSAGE, DAMAGED, NOISE = 1, 2, 3, 4, 5
local kind_names = {[REQUEST] = "Request", [REPLY] = "Reply", [MESSAGE] = "Set message", [DAMAGED] = "Damaged",
                    [NOISE] = "Noise"}
local opcode_names = {}
for op, e in pairs(opcodes) do opcode_names[op] = e.name end

-- The fields, registered from this one list: key, then the constructor's arguments.
local field_list = {
    {"line", ProtoField.string, "rcx.line", "Packet"},
    {"kind", ProtoField.uint8, "rcx.kind", "Kind", base.DEC, kind_names},
    {"opcode", ProtoField.uint8, "rcx.opcode", "Opcode", base.HEX, opcode_names},
    {"request", ProtoField.uint8, "rcx.request", "Reply to", base.HEX, opcode_names},
    {"name", ProtoField.string, "rcx.name", "Command"},
    {"data", ProtoField.bytes, "rcx.data", "Data", base.SPACE},
    {"checksum", ProtoField.uint8, "rcx.checksum", "Checksum", base.HEX},
    {"checksum_status", ProtoField.uint8, "rcx.checksum.status", "Checksum status", base.DEC, {[0] = "Bad", [1] = "Good"}},
    {"message", ProtoField.uint8, "rcx.message", "Message", base.HEX_DEC},
    {"meaning", ProtoField.string, "rcx.message.meaning", "Meaning"},
    {"problem", ProtoField.string, "rcx.problem", "Problem"},
}
local fields, listed = {}, {}
for i, f in ipairs(field_list) do
    fields[f[1]] = f[2](f[3], f[4], f[5], f[6])
    listed[i] = fields[f[1]]
end
rcx.fields = listed
local bad_checksum = ProtoExpert.new("rcx.checksum.bad", "Wrong checksum", expert.group.CHECKSUM, expert.severity.ERROR)
local damaged = ProtoExpert.new("rcx.damaged", "Damaged packet", expert.group.MALFORMED, expert.severity.WARN)
local odd_length = ProtoExpert.new("rcx.length", "Length other than its opcode's", expert.group.PROTOCOL,
    expert.severity.NOTE)
rcx.experts = {bad_checksum, damaged, odd_length}

rcx.prefs.strict = Pref.bool("Strict framing", false, "A packet starts only with 0x55 (the monitor's --strict)")
rcx.prefs.words = Pref.bool("The program's own words", true,
    "Where infrarot-spion recorded the capture with its protocol view on, its lines (packet comments) name the packets")
local strict = false -- the preference, read once per pass: a preference costs a call into Wireshark
local words = true

local byte, char, format, floor, unpack = string.byte, string.char, string.format, math.floor, table.unpack

local function complement(a, b) return a + b == 0xFF end
local function hex_of(s) -- the bytes of the string `s` as hex
    return (s:gsub(".", function(c) return format("%02X ", byte(c)) end):sub(1, -2))
end
local function opcode_text(op) return format("$%02X", op) end
local function count(n) return n .. (n == 1 and " byte" or " bytes") end

-- What is kept, packed in strings, for a string costs a byte a byte and
-- Lua's collector never walks one: the capture packets in blocks of
-- `block`; per block one string of the records of its RCX packets, and one
-- of 5 bytes a capture packet (where its records begin in the block's
-- string, 3 bytes; how many, 2). A record: kind + 8 * flags, opcode, the
-- opcode it is named for, the number of its line and of its problem (3
-- bytes each, 0 for none: the few distinct texts are kept once, in
-- `texts`), the count of its bytes (2), its bytes as on the line. A noise
-- or damaged packet's line is made again from its bytes.
local HAS_OP, GOOD, ODD, HAS_SUM = 1, 2, 4, 8
local function has(flags, flag) return floor(flags / flag) % 2 == 1 end
local block = 4096
local texts, text_numbers       -- number -> text, text -> number
local records, entries          -- by block, once it is full
local pieces, piece_count       -- the open block's records, two pieces each (the head, the bytes)
local starts                    -- the open block's capture packets: first piece * span + records
local span = 65536
local framed = 0                -- capture packets framed so far; they come in order
local current_count             -- records of the capture packet being framed
local at_end                    -- by capture packet: the records the end of the capture adds there

local function number_of(text)
    if not text then return 0 end
    local n = text_numbers[text]
    if not n then
        n = #texts + 1
        texts[n], text_numbers[text] = text, n
    end
    return n
end

-- A record of the packet being framed. `base`: its line without its problem.
local function keep(kind, base, bytes, op, named, flags, problem)
    local l, p, n = number_of(base), number_of(problem), #bytes
    pieces[piece_count + 1] = char(kind + 8 * flags, op, named, l % 256, floor(l / 256) % 256, floor(l / 65536),
        p % 256, floor(p / 256) % 256, floor(p / 65536), n % 256, floor(n / 256))
    pieces[piece_count + 2] = bytes
    piece_count = piece_count + 2
    current_count = current_count + 1
end

local function u3(s, at) local a, b, c = byte(s, at, at + 2) return a + 256 * b + 65536 * c end

-- The open block becomes two strings.
local function close_block()
    local list, offset = {}, 0
    local sizes = {}
    for k = 1, piece_count do sizes[k] = #pieces[k] end
    local piece = 1
    for i = 1, #starts do
        local first, count = floor(starts[i] / span), starts[i] % span
        while piece < first do offset, piece = offset + sizes[piece], piece + 1 end
        list[i] = char(offset % 256, floor(offset / 256) % 256, floor(offset / 65536), count % 256, floor(count / 256))
    end
    local b = #records + 1
    records[b], entries[b] = table.concat(pieces, "", 1, piece_count), table.concat(list)
    pieces, piece_count, starts = {}, 0, {}
end

-- The records of capture packet `number`: a string and where they begin
-- in it, and how many; nil when it has none.
local function records_of(number)
    local b, i = floor((number - 1) / block) + 1, (number - 1) % block
    local entry = entries[b]
    if entry then
        local count = byte(entry, 5 * i + 4) + 256 * byte(entry, 5 * i + 5)
        if count > 0 then return records[b], u3(entry, 5 * i + 1) + 1, count end
        return nil
    end
    local start = starts[i + 1]
    if not start or start % span == 0 then return nil end
    local first = floor(start / span)
    return table.concat(pieces, "", first, first + 2 * (start % span) - 1), 1, start % span
end

-- SetMessageZeile: the line of a set-message frame, as the monitor's
-- set-message view gives it; nil for a message that view would call
-- unknown (SetMessageZeigen shows it as the request it is).
local motors = {"ABC ", "A   ", " B  ", "  C "}
local modes = {" Off,  ", "Float, ", " Fwd,  ", " Rev,  "}
local function message_text(m, valid)
    if not valid then return format("Fehler in Message $%02X !", m) end
    if m >= 0x08 and m < 0x10 then
        return format("Message from Slave: $%02X -> Sensor S1 = %d, S2 = %d, S3 = %d.", m, m % 2,
            floor(m / 2) % 2, floor(m / 4) % 2)
    end
    if m >= 0x80 then
        return format("Message from Master: $%02X -> Motor %s%sGeschwindigkeit = %d.", m,
            motors[floor(m / 32) % 4 + 1], modes[floor(m / 8) % 4 + 1], m % 8)
    end
    return false
end
-- A line depends on a few numbers only: each is made once and shared by
-- every packet that has it (so the lines of a day's capture cost a slot
-- each, not a string each).
local function memo(make)
    local made = {}
    return function(key, a, b, c, d)
        local line = made[key]
        if line == nil then
            line = make(a, b, c, d)
            made[key] = line
        end
        return line
    end
end
local message_lines = memo(message_text)
local function message_line(p, strict)
    local m = p[5]
    local valid = p[0] == header and complement(p[1], p[2]) and complement(p[3], p[4]) and
        complement(p[5], p[6]) and (not strict or complement(p[7], p[8]))
    return message_lines(valid and m or 256 + m, m, valid) or nil
end
local function packet_text(reply, op, name, repeated)
    return (reply and "Reply " or "Request ") .. opcode_text(op) .. " " .. name .. (repeated and " (repeated)" or "")
end
local packet_lines = memo(packet_text)
local no_packet = memo(function(length) return format("%d bytes, no packet complete", length) end)

-- The framer of one port: bytes in, RCX packets kept. The frame is kept
-- from index 0, as the monitor keeps it, so its arithmetic reads the same.
-- Its state is a few numbers and two reused lists: nothing is made per
-- byte, and per RCX packet only its line and its bytes.
local function new_framer()
    local frame, n = {}, 0 -- ProtokollRahmen, ProtokollIndex
    local added, expected, is_reply, is_message = false, 0, false, false
    local again, again_first, again_last = {}, 1, 0 -- Nachholen: bytes to take anew, ahead of any later byte
    local noise, noise_n = {}, 0
    local open, last = false, nil -- the pause rule: whether something waits for its end; the last byte's time
    local clock = 0 -- the time of day the monitor would read now
    local now = 0   -- Endzeit: when the frame being shown ended
    -- The last request, damaged or not; the last one that arrived whole.
    local request_op, request_reply, request_owed, request_time = 0, 0, 0, -math.huge
    local done_op, done_time = nil, -math.huge
    local take

    local function restart() -- Neubeginn
        n, added, expected, is_reply, is_message = 0, false, 0, false, false
    end
    local function retake(from) -- Nochmals: the frame's bytes from `from` on, ahead of those waiting
        local waiting = again_last - again_first + 1
        if waiting > 0 then
            for k = again_last, again_first, -1 do again[k + n - from] = again[k] end
        end
        for k = from, n - 1 do again[again_first + k - from] = frame[k] end
        again_last = again_first + waiting + n - from - 1
    end
    local function work_off() -- Abarbeiten
        while again_first <= again_last do
            local b = again[again_first]
            again_first = again_first + 1
            take(b)
        end
        again_first, again_last = 1, 0
    end
    local function on_line(to) -- AufDerLeitung: the frame's first `to` bytes but a lost 0x55
        return char(unpack(frame, added and 1 or 0, to - 1))
    end
    local function sum(length) -- Summe
        local s = frame[3]
        for k = 5, length - 3, 2 do s = (s + frame[k]) % 256 end
        return s
    end
    local function checksum_fits(length) return sum(length) == frame[length - 2] end -- PruefsummeStimmt
    local function answers(op) return request_owed > 0 and op == 0xFF - request_op end -- AntwortAuf

    local function show_noise() -- RauschenZeigen
        if noise_n == 0 then return end
        local bytes = char(unpack(noise, 1, noise_n))
        keep(NOISE, nil, bytes, 0, 0, 0)
        noise_n = 0
    end
    local function noisy(b) -- Rauscht
        if noise_n == room then show_noise() end
        noise_n = noise_n + 1
        noise[noise_n] = b
    end

    -- AntwortLaenge: the data bytes of the reply to `op` whose request has
    -- `got` data bytes, in the frame's pairs.
    local function reply_length(op, got)
        local e = opcodes[op]
        if not e then return 0 end -- a command the table does not know: a bare reply
        if e.reply == false then return no_reply end
        if e.reply == "count" then return got >= 3 and frame[9] or unknown end
        if e.reply == "entries" then return got >= 4 and 3 * (frame[9] + 256 * frame[11]) or unknown end
        return e.reply
    end

    local function remember(op, got) -- AnfrageMerken
        local retried = request_owed > 0 and op == request_op and now - request_time <= retry
        local reply = reply_length(op, got)
        request_owed = reply == no_reply and 0 or retried and request_owed + 1 or 1
        request_op, request_reply, request_time = op, reply, now
    end

    -- Abweichung, without the words: `got` data bytes where the rule takes `should`.
    local function deviation(got, should)
        local data = {}
        for k = 1, got do data[k] = frame[3 + 2 * k] end
        if got > should then
            return count(got - should) .. " more than it takes: " .. hex_of(char(unpack(data, should + 1, got)))
        end
        return count(should - got) .. " fewer than it takes" .. (got > 0 and ": " .. hex_of(char(unpack(data))) or "")
    end

    -- AnfrageZeigen and AntwortZeigen: a frame that holds, `got` data bytes
    -- where the rule takes `should`.
    local function show_packet(length, op, got, should, reply)
        local named = reply and request_op or op
        local e = opcodes[named]
        local name = e and e.name or (reply and "to " .. opcode_text(named) or "unknown")
        local repeated = not reply and op == done_op and op ~= remote and now - done_time <= retry
        local line = packet_lines((reply and 1 or 0) + 2 * op + 512 * named + (repeated and 131072 or 0), reply, op,
            name, repeated)
        local flags, problem = HAS_OP + GOOD + HAS_SUM, nil
        if got ~= should then problem, flags = deviation(got, should), flags + ODD end
        keep(reply and REPLY or REQUEST, line, on_line(length), op, named, flags, problem)
        if reply then
            request_owed = request_owed - 1
        else
            done_op, done_time = op, now
            remember(op, got)
        end
    end

    -- Beschaedigt: a frame that fails a test, its first `to` bytes. A damaged
    -- reply still answers; a damaged request is still the one the next reply
    -- answers, once a pair after its opcode's has held.
    local function broken(why, to, flags)
        keep(DAMAGED, nil, on_line(to), frame[3] or 0, frame[3] or 0, flags, why)
        if to < 5 or is_message then return end
        if is_reply then
            request_owed = request_owed - 1
            return
        end
        if to < shortest then return end
        remember(frame[3], floor((to - 5) / 2)) -- the pairs that held after the opcode's
    end

    local function show(length) -- RahmenZeigen: a frame whose pairs all held, the last its checksum
        if not checksum_fits(length) then
            broken(format("checksum %02X, expected %02X", frame[length - 2], sum(length)), length, HAS_OP + HAS_SUM)
            return
        end
        local op, got = frame[3], (length - shortest) / 2
        local should = expected > 0 and floor((expected - shortest) / 2) or got
        -- A reply's opcode byte can also be a request's: a packet that has
        -- the request's length and not the reply's is the request.
        local e = opcodes[op]
        if is_reply and got ~= should and e and got == e.data then is_reply, should = false, got end
        show_packet(length, op, got, should, is_reply)
    end

    local function cut_short(to) -- Gekuerzt
        local of = expected > 0 and " of " .. (expected - (added and 1 or 0)) or ""
        return "cut short after " .. (to - (added and 1 or 0)) .. of .. " bytes"
    end

    -- Abbrechen: the frame ends with its first `ending` bytes, or before;
    -- what follows its end is taken anew.
    local function end_frame(ending, why)
        local whole = ending % 2 == 1 and ending or ending - 1
        local to = ending
        if not is_message and whole >= shortest and (expected == 0 or checksum_fits(whole)) then
            to = whole
            show(whole)
        elseif not is_message and expected > 0 and whole >= expected then
            to = expected
            show(expected)
        else
            broken(why, ending, 0)
        end
        retake(to)
        restart()
    end

    local function pair_breaks(i) -- PaarBricht
        now = clock
        local a, b = frame[i - 2], frame[i - 1]
        -- A header byte where a pair should be: the frame was cut short and
        -- the next packet begins.
        if a == header then end_frame(i - 2, cut_short(i - 2))
        elseif b == header then end_frame(i - 1, cut_short(i - 1))
        else
            end_frame(i - 2, format("pair %d (%02X %02X) is no complement pair", floor((i - header_length) / 2), a, b))
        end
    end

    local function set_length() -- LaengeFestlegen
        local op = frame[3]
        if answers(op) then
            is_reply = true
            if request_reply >= 0 then expected = shortest + 2 * request_reply end
        else -- an opcode the table does not know: the protocol's rule of its low three bits
            local rule = op % 8
            expected = shortest + 2 * (opcodes[op] and opcodes[op].data or rule < 6 and rule or rule - 6)
        end
        if expected > room then expected = 0 end -- too long to keep: the chain decides
    end

    local function block_length() -- BlockLaenge: a transfer-data block's length is in its data bytes 3 and 4
        expected = shortest + 2 * (5 + frame[9] + 256 * frame[11])
        if expected > room then expected = 0 end
    end

    local function header_step(b) -- KopfSchritt
        if n == 0 then
            if b == header then frame[0], n = b, 1
            elseif b == 0xFF and not strict then frame[0], frame[1], n, added = header, 0xFF, 2, true
            else noisy(b) end
            return
        end
        if n == 1 and b == 0xFF then frame[1], n = b, 2 return end
        if n == 2 and b == 0x00 then
            frame[2], n = b, 3
            show_noise()
            return
        end
        for k = added and 1 or 0, n - 1 do noisy(frame[k]) end
        restart()
        header_step(b)
    end

    local function show_message() -- a set-message frame, whole
        local line = message_line(frame, strict)
        local flags = HAS_OP + HAS_SUM + ((frame[3] + frame[5]) % 256 == frame[7] and GOOD or 0)
        keep(line and MESSAGE or REQUEST, line or "Request " .. opcode_text(set_message) .. " Set message",
            on_line(9), set_message, set_message, flags)
        restart()
    end

    take = function(b) -- Annehmen
        if n < header_length then
            header_step(b)
            return
        end
        frame[n], n = b, n + 1
        local i = n
        if i == 4 and b == set_message and not answers(b) then is_message, expected = true, 9 end
        if is_message then
            if i == expected then show_message() end
            return
        end
        if i % 2 == 0 then return end -- the first byte of a pair
        if frame[i - 2] + frame[i - 1] ~= 0xFF then -- no complement pair
            pair_breaks(i)
            return
        end
        if i == 5 then set_length() end
        if i == 13 and not is_reply and (frame[3] == 0x45 or frame[3] == 0x4D) then block_length() end
        if expected > 0 and i >= expected and checksum_fits(i) then
            now = clock
            show(i)
            restart()
        elseif i == room - 1 then
            now = clock
            end_frame(i, cut_short(i)) -- as long as a frame is kept: the chain ends here
        end
    end

    local function finish() -- OffenesBeenden: a header so far is noise, a frame ends where it is
        open = false
        while n > 0 do
            now = clock
            if n < header_length then
                for k = added and 1 or 0, n - 1 do noisy(frame[k]) end
                restart()
            else
                end_frame(n, cut_short(n))
            end
            work_off()
        end
        show_noise()
    end

    return {
        -- The bytes (a string) of one capture packet whose last byte came at `time`.
        feed = function(bytes, time)
            local first = time - (#bytes - 1) * character_time
            if open and first - last > pause then
                clock = last -- the frame ended with its last byte
                finish()
            end
            clock = time
            open = true
            for k = 1, #bytes do
                local b = byte(bytes, k)
                -- Bytes of a pair after the opcode's that end nothing are
                -- kept here, without the call (Annehmen keeps them and
                -- goes on): the first of a pair, and the second where the
                -- pair holds, the frame is not yet as long as it takes and
                -- no rule reads it (a block's length, the longest frame).
                if n > 4 and not is_message and (n % 2 == 1 or
                    frame[n - 1] + b == 0xFF and n + 1 < expected and n ~= 12 and n + 1 < room - 1) then
                    frame[n], n = b, n + 1
                else
                    take(b)
                    if again_first <= again_last then work_off() end
                end
            end
            last = time
        end,
        -- The capture ends: what is open is shown.
        finish = function()
            if not open then return end
            clock = last
            finish()
        end,
    }
end

-- By interface: its framer and its last capture packet; whether the end of
-- the capture has been shown.
local framers, lasts, ended
local annotated -- whether the capture has the program's own words, as its first packet tells; nil: not yet known
local last_number = math.huge -- the capture packet looked at last
local looks = 0               -- looks at capture packets, for the collector
function rcx.init()
    strict, words = rcx.prefs.strict, rcx.prefs.words
    texts, text_numbers, records, entries, pieces, piece_count, starts = {}, {}, {}, {}, {}, 0, {}
    framed, at_end, framers, lasts, ended, annotated = 0, {}, {}, {}, false, nil
end

-- The first look at a packet again is the second pass: the capture has been
-- read, and what is open at its end goes to each port's last packet.
local function show_end()
    ended = true
    local open_pieces, open_count = pieces, piece_count
    for id, framer in pairs(framers) do
        pieces, piece_count, current_count = {}, 0, 0
        framer.finish()
        if current_count > 0 then at_end[lasts[id]] = {table.concat(pieces, "", 1, piece_count), current_count} end
    end
    pieces, piece_count = open_pieces, open_count
end

local interface_id = Field.new("frame.interface_id")
local comment = Field.new("frame.comment")
local interface_description = Field.new("frame.interface_description")

-- Which fields an unseen tree needs (a filter's, a column's): by key, true
-- or false once the first RCX packet of a sweep through the capture has
-- added them all and Wireshark kept or faked each. A field nobody asks
-- for is then left out, for it costs as much as the framing; a new sweep
-- (a new filter) asks again.
local wanted = {}
-- Which shapes of packet an unseen tree wants no field of: by a number made
-- of what decides the fields a packet has (kind and flags, a problem, the
-- words, its header's first byte, its length), true once a packet of that
-- shape went by with each of its fields known unwanted; a new sweep asks
-- again. So a tree nobody asks about costs a look-up and an item a packet.
local silent = {}
local asked -- whether a field since this was cleared was wanted, or not yet known

-- Field `key` with its value, on `range` when the tree is shown (nil:
-- none); nil when an unseen tree does not want it.
local function put(item, key, range, value, shown)
    local want = shown or wanted[key]
    if want == false then return nil end
    asked = true
    local added
    if value == nil then added = item:add(fields[key], range) -- the value is the range's bytes
    elseif range then added = item:add(fields[key], range, value)
    else added = item:add(fields[key], value) end
    if want == nil then wanted[key] = added.text ~= item.text end
    return added
end

-- The tree of RCX packet `k`. Shown (Wireshark's details, tshark -V), it
-- has the packet's bytes in a tab of their own and each field on its
-- bytes; unseen, the fields alone.
local function add_packet(tree, shown, kind, op, named, flags, line, problem, bytes, said)
    local length = #bytes
    local tvb = shown and ByteArray.new(bytes, true):tvb(kind_names[kind])
    local whole = tvb and tvb()
    local item = whole and tree:add(rcx, whole, line) or tree:add(rcx)
    if not said then put(item, "line", whole, line, shown) end
    put(item, "kind", whole, kind, shown)
    if has(flags, HAS_OP) then
        local at = byte(bytes, 1) == header and 3 or 2 -- after the header (its 0x55 may be lost)
        local name = kind == MESSAGE and "Set message" or opcode_names[named] or
            (kind == REPLY and "to " .. opcode_text(named) or "unknown")
        local opcode = tvb and tvb(at, 1)
        local it = put(item, "opcode", opcode, op, shown)
        if kind == REPLY then
            if shown then it:set_text(format("Opcode: 0x%02x (reply to %s)", op, name)) end
            put(item, "request", opcode, named, shown)
        end
        put(item, "name", opcode, name, shown)
        local got = (length - at - 4) / 2
        if (kind == REQUEST or kind == REPLY) and got > 0 and (shown or wanted.data ~= false) then
            -- The data bytes without their complements, in a tab of their own.
            local data = {}
            for j = 1, got do data[j] = byte(bytes, at + 1 + 2 * j) end
            put(item, "data", ByteArray.new(char(unpack(data)), true):tvb("Data")(), nil, shown)
        end
        if kind == MESSAGE then
            put(item, "message", tvb and tvb(at + 2, 1), byte(bytes, at + 3), shown)
            put(item, "meaning", whole, line:match("-> (.*)") or "error in the message", shown)
        end
    end
    if has(flags, HAS_SUM) then
        local at = tvb and tvb(length - 2, 1)
        local sum = put(item, "checksum", at, byte(bytes, length - 1), shown)
        put(item, "checksum_status", at, has(flags, GOOD) and 1 or 0, shown)
        if sum and not has(flags, GOOD) then sum:add_proto_expert_info(bad_checksum) end
    end
    if problem then
        local it = put(item, "problem", whole, problem, shown)
        if it then it:add_proto_expert_info(has(flags, ODD) and odd_length or damaged) end
    end
end

-- The line of a record: a noise or damaged packet's made from its bytes.
local function line_of(kind, base, problem, bytes)
    if kind == NOISE then return noise_name(bytes) .. ": " .. hex_of(bytes) end
    if kind == DAMAGED then return "Damaged: " .. problem .. ": " .. hex_of(bytes) end
    return problem and base .. ": " .. problem or base
end

-- The `count` records from `at` in `s`: into the tree, if there is one
-- (tshark without -V, a filter or fields has none), and their lines
-- joined after `info`; with `said` (the capture has the program's own
-- words) the fields without the line.
local function add_records(tree, s, at, count, info, said)
    local shown = tree and tree.visible
    for _ = 1, count do
        local code, op, named = byte(s, at, at + 2)
        local kind, flags = code % 8, floor(code / 8)
        local base, problem = texts[u3(s, at + 3)], texts[u3(s, at + 6)]
        local length = byte(s, at + 9) + 256 * byte(s, at + 10)
        local bytes = s:sub(at + 11, at + 10 + length)
        at = at + 11 + length
        local shape = tree and not shown and
            (((code * 2 + (problem and 1 or 0)) * 2 + (said and 1 or 0)) * 2 + (byte(bytes, 1) == header and 1 or 0)) *
            65536 + length
        local adding = tree and not (shape and silent[shape])
        -- A packet whose fields nobody wants is still the protocol's (a
        -- filter "rcx" finds it).
        if tree and not adding then tree:add(rcx) end
        if adding or not said then -- the line is the tree's and, without the words, the Info column's
            local line = line_of(kind, base, problem, bytes)
            if adding then
                asked = false
                add_packet(tree, shown, kind, op, named, flags, line, problem, bytes, said)
                if shape and not asked then silent[shape] = true end
            end
            if not said then info = info and info .. "; " .. line or line end
        end
    end
    return info
end

-- The program's own words: the lines the protocol view showed while it
-- recorded, every framing's (brickOS, leJOS, the download summaries, ...),
-- which ride on the capture packets as comments. In a capture that has
-- them (its interfaces' descriptions say so: one recorded with --protocol)
-- they are the lines, and the framer above gives the RCX packets' fields.
local function say(tree, ...)
    local words = {...}
    for i = 1, #words do
        words[i] = words[i].value
        if tree then put(tree:add(rcx), "line", nil, words[i], tree.visible) end
    end
    return #words > 0 and table.concat(words, "; ") or nil
end

function rcx.dissector(buffer, pinfo, tree)
    pinfo.cols.protocol = "RCX"
    local number = pinfo.number
    if number <= last_number then wanted, silent = {}, {} end -- a new sweep
    last_number = number
    -- What a block's looks left behind (the bytes Wireshark gave, the
    -- pieces, the lines) goes now, not when the heap has doubled: so the
    -- memory is what is kept and one block's leavings.
    looks = looks + 1
    if looks % block == 0 then collectgarbage() end
    if pinfo.visited and not ended then show_end() end
    if not pinfo.visited and number > framed then
        while framed < number do -- each capture packet once, in order
            if framed % block == 0 and framed > 0 then close_block() end
            framed = framed + 1
            starts[#starts + 1] = (piece_count + 1) * span
        end
        local interface = interface_id()
        local id = interface and interface.value or 0
        framers[id] = framers[id] or new_framer()
        lasts[id] = number
        current_count = 0
        framers[id].feed(buffer:raw(), pinfo.abs_ts)
        starts[#starts] = starts[#starts] + current_count
    end
    -- A tree whose text is nil is none at all: nothing asks for the fields.
    if tree.text == nil then tree = nil end
    local info
    -- Fields are read from the tree: with none (tshark's first pass of two)
    -- the description cannot be known yet; with one, a capture whose
    -- interface has none has no words (asked once, not at every packet).
    if annotated == nil and tree then
        local description = interface_description()
        annotated = description ~= nil and words and description.value:sub(-#words_mark) == words_mark
    end
    local s, at, count = records_of(number)
    if s then info = add_records(tree, s, at, count, info, annotated) end
    local last = at_end[number]
    if last then info = add_records(tree, last[1], 1, last[2], info, annotated) end
    if annotated then info = say(tree, comment()) end
    local length = buffer:len()
    pinfo.cols.info = info or no_packet(length, length)
    return length
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, rcx)
