-- Wireshark dissector for the LEGO RCX infrared protocol, as infrarot-spion
-- records the line: `infrarot-spion --record FILE` writes pcapng with link
-- type 147 (LINKTYPE_USER0), the raw bytes of the serial line, one packet
-- per stretch of bytes that came together.
--
-- An RCX packet does not keep to the capture's packets: one may bring half
-- of it, or a request and the start of its reply. So the bytes of each port
-- go through a framer, the same as `infrarot-spion --protocol`: the header
-- 55 FF 00 (a lost 0x55 forgiven), then byte/complement pairs, the last pair
-- the checksum; the length from the opcode, from a transfer-data block's own
-- length field, or where the chain of pairs ends; a reply is the packet whose
-- opcode is the complement of the last request's; a set-message is tested as
-- the monitor tests it; a pause ends what is open. Each RCX packet is shown
-- in the capture packet that brings its last byte, with its bytes in a tab
-- of their own: request or reply, opcode and name (the reply named for its
-- request), checksum right or wrong, the set-message's value.
--
-- The opcode table below is made from the program's own table
-- (monitor/RcxOpcodes.cpp) when the program is built.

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
rcx.experts = {bad_checksum, damaged}

rcx.prefs.strict = Pref.bool("Strict framing", false, "A packet starts only with 0x55 (the monitor's --strict)")

-- name; data: a request's data bytes (a transfer-data block: at least);
-- reply: the data bytes of its reply, false for none, "count" for the
-- request's third byte, "entries" for three a datalog entry.
local opcodes = {
-- @OPCODES@
}

local header, set_message = 0x55, 0xF7
local shortest, room = 7, 600 -- bytes of a bare packet; the longest kept whole
-- Silence after which what is open ends: a FIFO's worth of bytes at
-- 2400 bit/s 8O1 and 4 hundredths, as the monitor waits.
local pause = 0.04 + 16 * 11 / 2400
local character_time = 11 / 2400

local function complement(a, b) return a + b == 0xFF end
local function hex(bytes, from, to)
    local out = {}
    for i = from or 1, to or #bytes do out[#out + 1] = string.format("%02X", bytes[i]) end
    return table.concat(out, " ")
end
local function opcode_text(op) return string.format("$%02X", op) end

local function reply_length(op, data)
    local e = opcodes[op]
    if not e then return 0 end -- a command the table does not know: a bare reply
    if e.reply == false then return -1 end
    if e.reply == "count" then return data[3] or 0 end
    if e.reply == "entries" then return data[4] and 3 * (data[3] + 256 * data[4]) or 0 end
    return e.reply
end

local function message_meaning(m, valid)
    if not valid then return "error in the message" end
    if m >= 0x08 and m < 0x10 then
        return string.format("from Slave: sensor S1 = %d, S2 = %d, S3 = %d", m % 2, math.floor(m / 2) % 2,
            math.floor(m / 4) % 2)
    end
    if m >= 0x80 then
        local motors = {"ABC", "A", "B", "C"}
        local modes = {"Off", "Float", "Fwd", "Rev"}
        return string.format("from Master: motor %s, %s, speed %d", motors[math.floor(m / 32) % 4 + 1],
            modes[math.floor(m / 8) % 4 + 1], m % 8)
    end
    return "neither slave nor master"
end

-- The framer of one port: bytes in, RCX packets out (to `emit`).
local function new_framer(emit)
    local f = {frame = {}, noise = {}, added = false, expected = 0, is_reply = false, is_message = false,
               open = false, request = nil, awaiting = false}

    local function restart()
        f.frame, f.added, f.expected, f.is_reply, f.is_message = {}, false, 0, false, false
    end
    local function on_line(from) -- the packet's bytes that were on the line (not a lost 0x55)
        local out = {}
        for i = (f.added and 2 or 1), from do out[#out + 1] = f.frame[i] end
        return out
    end
    local function show_noise()
        if #f.noise == 0 then return end
        emit({kind = "noise", bytes = f.noise, line = "Noise: " .. hex(f.noise)})
        f.noise = {}
    end
    local function noisy(b)
        if #f.noise == room then show_noise() end
        f.noise[#f.noise + 1] = b
    end
    local function broken(why, upto)
        local bytes = on_line(upto)
        emit({kind = "damaged", bytes = bytes, problem = why, line = "Damaged: " .. why .. ": " .. hex(bytes)})
    end

    local function show(length)
        local p = f.frame
        local op, data, sum = p[4], {}, p[4]
        for k = 1, (length - shortest) / 2 do
            data[k] = p[4 + 2 * k]
            sum = (sum + data[k]) % 256
        end
        local bytes = on_line(length)
        local packet = {op = op, data = data, bytes = bytes, checksum = p[length - 1], good = sum == p[length - 1]}
        if not packet.good then
            packet.kind, packet.problem = "damaged", string.format("checksum %02X, expected %02X", p[length - 1], sum)
            packet.line = "Damaged: " .. packet.problem .. ": " .. hex(bytes)
        elseif f.is_reply then
            local e = opcodes[f.request.op]
            packet.kind, packet.name = "reply", e and e.name or "to " .. opcode_text(f.request.op)
            packet.line = "Reply " .. opcode_text(op) .. " " .. packet.name
            f.awaiting = false
        else
            local e = opcodes[op]
            packet.kind, packet.name = "request", e and e.name or "unknown"
            packet.line = "Request " .. opcode_text(op) .. " " .. packet.name
            f.request = {op = op, data = data}
            f.awaiting = reply_length(op, data) >= 0
        end
        emit(packet)
    end

    local take
    local function header_step(b)
        local n = #f.frame
        if n == 0 then
            if b == header then f.frame[1] = b
            elseif b == 0xFF and not rcx.prefs.strict then f.frame, f.added = {header, 0xFF}, true
            else noisy(b) end
            return
        end
        if n == 1 and b == 0xFF then f.frame[2] = b return end
        if n == 2 and b == 0x00 then
            f.frame[3] = b
            show_noise()
            return
        end
        for k = (f.added and 2 or 1), n do noisy(f.frame[k]) end
        restart()
        header_step(b)
    end

    local function before_pair(why) -- the packet ends before its last pair, which is taken anew
        local n = #f.frame
        local a, b = f.frame[n - 1], f.frame[n]
        if f.expected == 0 and n - 2 >= shortest then show(n - 2) else broken(why, n - 2) end
        restart()
        take(a)
        take(b)
    end

    take = function(b)
        if #f.frame < 3 then
            header_step(b)
            return
        end
        f.frame[#f.frame + 1] = b
        local i = #f.frame
        if i == 4 and b == set_message and not (f.awaiting and complement(b, f.request.op)) then
            f.is_message, f.expected = true, 9
        end
        if f.is_message then
            if i == f.expected then
                local p = f.frame
                local valid = p[1] == header and complement(p[2], p[3]) and complement(p[4], p[5]) and
                    complement(p[6], p[7]) and (not rcx.prefs.strict or complement(p[8], p[9]))
                emit({kind = "message", op = set_message, name = "Set message", bytes = on_line(9), message = p[6],
                      checksum = p[8], good = (p[4] + p[6]) % 256 == p[8], meaning = message_meaning(p[6], valid),
                      line = "Set message " .. opcode_text(p[6])})
                restart()
            end
            return
        end
        if i % 2 == 0 then return end
        local a = f.frame[i - 1]
        if not complement(a, b) then
            before_pair(string.format("pair %d (%02X %02X) is no complement pair", (i - 3) / 2, a, b))
            return
        end
        if i == 5 then
            local op = f.frame[4]
            if f.awaiting and complement(op, f.request.op) then
                f.is_reply = true
                f.expected = shortest + 2 * reply_length(f.request.op, f.request.data)
            elseif opcodes[op] then
                f.expected = shortest + 2 * opcodes[op].data
            end
            if f.expected > room then f.expected = 0 end -- too long to keep: the chain decides
        end
        if i == 13 and not f.is_reply and (f.frame[4] == 0x45 or f.frame[4] == 0x4D) then
            f.expected = shortest + 2 * (5 + f.frame[10] + 256 * f.frame[12])
            if f.expected > room then f.expected = 0 end
        end
        if i == f.expected or i == room - 1 then
            show(i)
            restart()
        end
    end

    local function quiet()
        local n = #f.frame
        if n > 0 and n < 3 then
            for k = (f.added and 2 or 1), n do noisy(f.frame[k]) end
        elseif n > 0 then
            local whole = n % 2 == 1 and n or n - 1
            if f.expected == 0 and not f.is_message and whole >= shortest then
                show(whole)
                if whole < n then noisy(f.frame[n]) end
            else
                local of = f.expected > 0 and " of " .. (f.expected - (f.added and 1 or 0)) or ""
                broken("cut short after " .. (n - (f.added and 1 or 0)) .. of .. " bytes", n)
            end
        end
        restart()
        show_noise()
    end

    return {
        -- The bytes of one capture packet whose last byte came at `time`.
        feed = function(bytes, time)
            local first = time - (#bytes - 1) * character_time
            if f.open and f.last and first - f.last > pause then quiet() end
            for _, b in ipairs(bytes) do take(b) end
            f.open, f.last = true, time
        end,
    }
end

local framers, shown, current -- by interface; by capture packet; the packet's
function rcx.init()
    framers, shown = {}, {}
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
    if packet.problem then item:add(fields.problem, tvb(), packet.problem):add_proto_expert_info(damaged) end
end

function rcx.dissector(buffer, pinfo, tree)
    pinfo.cols.protocol = "RCX"
    local number = pinfo.number
    if not pinfo.visited and not shown[number] then
        local id = interface_id() and interface_id().value or 0
        framers[id] = framers[id] or new_framer(function(packet) current[#current + 1] = packet end)
        current = {}
        shown[number] = current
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
