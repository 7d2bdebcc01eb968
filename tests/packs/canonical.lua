-- lua canonical.lua FILE: runs FILE (a generated Shared.lua) and prints the
-- table Quorbit_Shared in one canonical line, which the tests compare with
-- the pack's JSON rendered the same way:
--   booleans b:true / b:false; numbers n: and %.17g (zero as 0); strings
--   s, their byte length, ":" and their bytes; tables "{", the values at 1,
--   2, 3, ... up to the first missing index, each followed by ";", then
--   "|", then the other entries "key=>value;" sorted as strings, then "}".
-- Packs have millions of values: list entries go straight to the output,
-- and only the entries to be sorted become strings.
local format, concat, sort, floor, write = string.format, table.concat, table.sort, math.floor, io.write

-- put(emit, value) hands the canonical pieces of a value to emit.
local function put(emit, v)
  local kind = type(v)
  if kind == "boolean" then
    emit(v and "b:true" or "b:false")
  elseif kind == "number" then
    emit(v == 0 and "n:0" or "n:" .. format("%.17g", v))
  elseif kind == "string" then
    emit("s" .. #v .. ":")
    emit(v)
  elseif kind == "table" then
    emit("{")
    local n = 0
    while v[n + 1] ~= nil do
      n = n + 1
      put(emit, v[n])
      emit(";")
    end
    emit("|")
    local others = {}
    for key, value in pairs(v) do
      local listed = type(key) == "number" and key >= 1 and key <= n and key == floor(key)
      if not listed then
        local pieces = {}
        local function collect(piece) pieces[#pieces + 1] = piece end
        put(collect, key)
        collect("=>")
        put(collect, value)
        collect(";")
        others[#others + 1] = concat(pieces)
      end
    end
    sort(others)
    for i = 1, #others do emit(others[i]) end
    emit("}")
  else
    error("unexpected " .. kind)
  end
end

dofile(arg[1])
put(write, Quorbit_Shared)
write("\n")
