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
-- at the end of the capture is shown in its last packet. The view's own
-- lines about a download as a whole (summaries, listings) are not given
-- here, nor brickOS LNP and leJOS LLC packets: their bytes are noise to
-- this framer.
--
-- The opcode table and the frame's constants below are made from the
-- program's own (monitor/RcxOpcodes.cpp, monitor/RcxGrundlagen.h) when the
-- program is built; the tshark test compares this framer with the protocol
-- view on a stream with every kind of fault.

local rcx = Proto("rcx", "LEGO RCX infrared protocol")

local kinds = {request = "Request", reply = "Reply", message = "Set message", damaged = "Damaged", noise = "Noise"}
local fields = {
    line = ProtoField.string("rcx.line", "Packet"),
    kind = ProtoField.string("rcx.kind", "Kind"),
    opcode = ProtoField.uint8("rcx.opcode", "Opcode", base.HEX),
    name = ProtoField.string("rcx.name", "Command"),
    data = ProtoField.string("rcx.data", "Data"),
    checksum = ProtoField.uint8("rcx.checksum", "Checksum", base.HEX),
    checksum_status = ProtoField.uint8("rcx.checksum.status", "Checksum status", base.DEC, {[0] = "Bad", [1] = "Good"}),
    message = ProtoField.uint8("rcx.message", "Message", base.HEX_DEC),
    meaning = ProtoField.string("rcx.message.meaning", "Meaning"),
    problem = ProtoField.string("rcx.problem", "Problem"),
}
rcx.fields = {fields.line, fields.kind, fields.opcode, fields.name, fields.data, fields.checksum,
              fields.checksum_status, fields.message, fields.meaning, fields.problem}
local bad_checksum = ProtoExpert.new("rcx.checksum.bad", "Wrong checksum", expert.group.CHECKSUM, expert.severity.ERROR)
local damaged = ProtoExpert.new("rcx.damaged", "Damaged packet", expert.group.MALFORMED, expert.severity.WARN)
local odd_length = ProtoExpert.new("rcx.length", "Length other than its opcode's", expert.group.PROTOCOL,
    expert.severity.NOTE)
rcx.experts = {bad_checksum, damaged, odd_length}

rcx.prefs.strict = Pref.bool("Strict framing", false, "A packet starts only with 0x55 (the monitor's --strict)")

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
local function noise_name(bytes) -- RauschName
    for _, run in ipairs(named_noise) do
        if #run.bytes == #bytes then
            local same = true
            for i = 1, #bytes do same = same and run.bytes[i] == bytes[i] end
            if same then return run.name end
        end
    end
    return "Noise"
end

-- The frame: header, set-message and remote opcodes, the longest frame kept.
-- @FRAME@
local shortest = header_length + 4 -- a bare packet: header, opcode pair, checksum pair
local no_reply, unknown = -1, -2   -- reply lengths: none at all; the request lacks the bytes that tell
local retry = 2                    -- seconds within which a tool retries a request
-- Silence after which what is open ends: a FIFO's worth of bytes at
-- 2400 bit/s 8O1 and 4 hundredths, in hundredths as the monitor counts.
local character_time = 11 / 2400
local pause = (4 + math.ceil(16 * 11 * 100 / 2400)) / 100

local function complement(a, b) return a + b == 0xFF end
local function hex(bytes, from, to)
    local out = {}
    for i = from or 1, to or #bytes do out[#out + 1] = string.format("%02X", bytes[i]) end
    return table.concat(out, " ")
end
local function opcode_text(op) return string.format("$%02X", op) end
local function count(n) return n .. (n == 1 and " byte" or " bytes") end

-- AntwortLaenge: the data bytes of the reply to `op` whose request has the
-- data bytes `data` (n of them).
local function reply_length(op, data, n)
    local e = opcodes[op]
    if not e then return 0 end -- a command the table does not know: a bare reply
    if e.reply == false then return no_reply end
    if e.reply == "count" then return n >= 3 and data[3] or unknown end
    if e.reply == "entries" then return n >= 4 and 3 * (data[3] + 256 * data[4]) or unknown end
    return e.reply
end

-- SetMessageZeile: the line of a set-message frame, as the monitor's
-- set-message view gives it; nil for a message that view would call
-- unknown (SetMessageZeigen shows it as the request it is).
local function message_line(p, strict)
    local m = p[5]
    local valid = p[0] == header and complement(p[1], p[2]) and complement(p[3], p[4]) and
        complement(p[5], p[6]) and (not strict or complement(p[7], p[8]))
    if not valid then return string.format("Fehler in Message $%02X !", m) end
    if m >= 0x08 and m < 0x10 then
        return string.format("Message from Slave: $%02X -> Sensor S1 = %d, S2 = %d, S3 = %d.", m, m % 2,
            math.floor(m / 2) % 2, math.floor(m / 4) % 2)
    end
    if m >= 0x80 then
        local motors = {"ABC ", "A   ", " B  ", "  C "}
        local modes = {" Off,  ", "Float, ", " Fwd,  ", " Rev,  "}
        return string.format("Message from Master: $%02X -> Motor %s%sGeschwindigkeit = %d.", m,
            motors[math.floor(m / 32) % 4 + 1], modes[math.floor(m / 8) % 4 + 1], m % 8)
    end
    return nil
end

-- The framer of one port: bytes in, RCX packets out (to `emit`). The frame
-- is kept from index 0, as the monitor keeps it, so its arithmetic reads
-- the same.
local function new_framer(emit)
    local frame, n = {}, 0 -- ProtokollRahmen, ProtokollIndex
    local added, expected, is_reply, is_message = false, 0, false, false
    local again = {} -- Nachholen: bytes to take anew, ahead of any later byte
    local noise = {}
    local open, last = false, nil -- the pause rule: whether something waits for its end; the last byte's time
    local clock = 0 -- the time of day the monitor would read now
    local now = 0   -- Endzeit: when the frame being shown ended
    -- The last request, damaged or not; the last one that arrived whole.
    local request = {op = 0, reply = 0, owed = 0, time = -math.huge}
    local done = {op = nil, time = -math.huge}
    local take

    local function restart() -- Neubeginn
        n, added, expected, is_reply, is_message = 0, false, 0, false, false
    end
    local function retake(from) -- Nochmals: the frame's bytes from `from` on
        for k = n - 1, from, -1 do table.insert(again, 1, frame[k]) end
    end
    local function work_off() -- Abarbeiten
        while #again > 0 do take(table.remove(again, 1)) end
    end
    local function on_line(to) -- AufDerLeitung: the frame's first `to` bytes but a lost 0x55, as a list
        local out = {}
        for k = added and 1 or 0, to - 1 do out[#out + 1] = frame[k] end
        return out
    end
    local function data_of(length) -- DatenLesen
        local data = {}
        for k = 0, (length - shortest) / 2 - 1 do data[k + 1] = frame[5 + 2 * k] end
        return data
    end
    local function sum(length) -- Summe
        local s = frame[3]
        for k = 5, length - 3, 2 do s = (s + frame[k]) % 256 end
        return s
    end
    local function checksum_fits(length) return sum(length) == frame[length - 2] end -- PruefsummeStimmt
    local function answers(op) return request.owed > 0 and op == 0xFF - request.op end -- AntwortAuf

    local function show_noise() -- RauschenZeigen
        if #noise == 0 then return end
        emit({kind = "noise", bytes = noise, line = noise_name(noise) .. ": " .. hex(noise)})
        noise = {}
    end
    local function noisy(b) -- Rauscht
        if #noise == room then show_noise() end
        noise[#noise + 1] = b
    end

    local function remember(op, data) -- AnfrageMerken
        local retried = request.owed > 0 and op == request.op and now - request.time <= retry
        local reply = reply_length(op, data, #data)
        local owed = reply == no_reply and 0 or retried and request.owed + 1 or 1
        request = {op = op, reply = reply, owed = owed, time = now}
    end

    -- Abweichung, without the words: `got` data bytes where the rule takes `should`.
    local function deviation(data, got, should)
        if got > should then return count(got - should) .. " more than it takes: " .. hex(data, should + 1, got) end
        return count(should - got) .. " fewer than it takes" .. (got > 0 and ": " .. hex(data) or "")
    end

    local function show_request(length, op, data, should) -- AnfrageZeigen
        local e = opcodes[op]
        local repeated = op == done.op and op ~= remote and now - done.time <= retry
        local packet = {kind = "request", op = op, name = e and e.name or "unknown", data = data,
                        bytes = on_line(length), checksum = frame[length - 2], good = true}
        packet.line = "Request " .. opcode_text(op) .. " " .. packet.name .. (repeated and " (repeated)" or "")
        if #data ~= should then
            packet.problem, packet.odd = deviation(data, #data, should), true
            packet.line = packet.line .. ": " .. packet.problem
        end
        emit(packet)
        done = {op = op, time = now}
        remember(op, data)
    end

    local function show_reply(length, op, data, should) -- AntwortZeigen
        local e = opcodes[request.op]
        local packet = {kind = "reply", op = op, name = e and e.name or "to " .. opcode_text(request.op), data = data,
                        bytes = on_line(length), checksum = frame[length - 2], good = true}
        packet.line = "Reply " .. opcode_text(op) .. " " .. packet.name
        if #data ~= should then
            packet.problem, packet.odd = deviation(data, #data, should), true
            packet.line = packet.line .. ": " .. packet.problem
        end
        emit(packet)
        request.owed = request.owed - 1
    end

    -- Beschaedigt: a frame that fails a test, its first `to` bytes. A damaged
    -- reply still answers; a damaged request is still the one the next reply
    -- answers, once a pair after its opcode's has held.
    local function broken(why, to, packet)
        packet = packet or {}
        packet.kind, packet.problem, packet.bytes = "damaged", why, on_line(to)
        packet.line = "Damaged: " .. why .. ": " .. hex(packet.bytes)
        emit(packet)
        if to < 5 or is_message then return end
        if is_reply then
            request.owed = request.owed - 1
            return
        end
        if to < shortest then return end
        local data = {}
        for k = 0, math.floor((to - 5) / 2) - 1 do data[k + 1] = frame[5 + 2 * k] end -- the pairs that held after the opcode's
        remember(frame[3], data)
    end

    local function show(length) -- RahmenZeigen: a frame whose pairs all held, the last its checksum
        if not checksum_fits(length) then
            broken(string.format("checksum %02X, expected %02X", frame[length - 2], sum(length)), length,
                {op = frame[3], checksum = frame[length - 2], good = false})
            return
        end
        local data, op = data_of(length), frame[3]
        local should = expected > 0 and math.floor((expected - shortest) / 2) or #data
        -- A reply's opcode byte can also be a request's: a packet that has
        -- the request's length and not the reply's is the request.
        local e = opcodes[op]
        if is_reply and #data ~= should and e and #data == e.data then is_reply, should = false, #data end
        if is_reply then show_reply(length, op, data, should) else show_request(length, op, data, should) end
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
            broken(why, ending)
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
            end_frame(i - 2, string.format("pair %d (%02X %02X) is no complement pair", math.floor((i - header_length) / 2), a, b))
        end
    end

    local function set_length() -- LaengeFestlegen
        local op = frame[3]
        if answers(op) then
            is_reply = true
            if request.reply >= 0 then expected = shortest + 2 * request.reply end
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
            elseif b == 0xFF and not rcx.prefs.strict then frame[0], frame[1], n, added = header, 0xFF, 2, true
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

    take = function(b) -- Annehmen
        if n < header_length then
            header_step(b)
            return
        end
        frame[n], n = b, n + 1
        local i = n
        if i == 4 and b == set_message and not answers(b) then is_message, expected = true, 9 end
        if is_message then
            if i == expected then
                local line = message_line(frame, rcx.prefs.strict)
                emit({kind = line and "message" or "request", op = set_message, name = "Set message",
                      bytes = on_line(9), message = frame[5],
                      meaning = line and (line:match("-> (.*)") or "error in the message") or "unknown",
                      checksum = frame[7], good = (frame[3] + frame[5]) % 256 == frame[7],
                      line = line or "Request " .. opcode_text(set_message) .. " Set message"})
                restart()
            end
            return
        end
        if i % 2 == 0 then return end -- the first byte of a pair
        if not complement(frame[i - 2], frame[i - 1]) then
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
        -- The bytes of one capture packet whose last byte came at `time`.
        feed = function(bytes, time)
            local first = time - (#bytes - 1) * character_time
            if open and first - last > pause then
                clock = last -- the frame ended with its last byte
                finish()
            end
            clock = time
            for _, b in ipairs(bytes) do
                open = true
                take(b)
                work_off()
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

-- By interface: its framer and its last capture packet; by capture packet:
-- the RCX packets it brings; those of the packet being dissected; whether
-- the end of the capture has been shown.
local framers, lasts, shown, current, ended
function rcx.init()
    framers, lasts, shown, ended = {}, {}, {}, false
end

-- The first look at a packet again is the second pass: the capture has been
-- read, and what is open at its end goes to each port's last packet.
local function show_end()
    ended = true
    for id, framer in pairs(framers) do
        current = shown[lasts[id]]
        framer.finish()
    end
end

local interface_id = Field.new("frame.interface_id")

local function add_packet(tree, packet)
    local bytes = ByteArray.new(hex(packet.bytes))
    local tvb = bytes:tvb(kinds[packet.kind])
    local item = tree:add(rcx, tvb(), packet.line)
    item:add(fields.line, tvb(), packet.line)
    item:add(fields.kind, tvb(), kinds[packet.kind])
    if packet.op then
        local at = packet.bytes[1] == header and 3 or 2 -- after the header (its 0x55 may be lost)
        item:add(fields.opcode, tvb(at, 1), packet.op)
        item:add(fields.name, tvb(at, 1), packet.name or "unknown")
    end
    if packet.data and #packet.data > 0 then item:add(fields.data, tvb(), hex(packet.data)) end
    if packet.message then
        item:add(fields.message, tvb(), packet.message)
        item:add(fields.meaning, tvb(), packet.meaning)
    end
    if packet.checksum then
        local sum = item:add(fields.checksum, tvb(#packet.bytes - 2, 1), packet.checksum)
        item:add(fields.checksum_status, tvb(#packet.bytes - 2, 1), packet.good and 1 or 0)
        if not packet.good then sum:add_proto_expert_info(bad_checksum) end
    end
    if packet.problem then
        item:add(fields.problem, tvb(), packet.problem):add_proto_expert_info(packet.odd and odd_length or damaged)
    end
end

function rcx.dissector(buffer, pinfo, tree)
    pinfo.cols.protocol = "RCX"
    local number = pinfo.number
    if pinfo.visited and not ended then show_end() end
    if not pinfo.visited and not shown[number] then
        local id = interface_id() and interface_id().value or 0
        framers[id] = framers[id] or new_framer(function(packet) current[#current + 1] = packet end)
        current = {}
        shown[number], lasts[id] = current, number
        local bytes = {}
        for i = 0, buffer:len() - 1 do bytes[i + 1] = buffer(i, 1):uint() end
        framers[id].feed(bytes, pinfo.abs_ts)
    end
    local packets = shown[number] or {}
    local lines = {}
    for _, packet in ipairs(packets) do
        add_packet(tree, packet)
        lines[#lines + 1] = packet.line
    end
    pinfo.cols.info = #lines > 0 and table.concat(lines, "; ") or string.format("%d bytes, no packet complete",
        buffer:len())
    return buffer:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, rcx)
