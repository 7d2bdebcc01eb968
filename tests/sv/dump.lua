-- lua5.1 dump.lua FILE: runs FILE in an empty environment and prints the
-- globals it set in the form sv-dump uses: one NAME=VALUE line per global.
local chunk, message = loadfile(arg[1])
if not chunk then
  io.stderr:write(message, "\n")
  os.exit(2)
end
local env = {}
setfenv(chunk, env)
chunk()

local function quote(s)
  return '"' .. s:gsub('[%z\1-\31\34\92\127-\255]', function(c)
    if c == "\\" or c == '"' then return "\\" .. c end
    return string.format("\\%03d", c:byte())
  end) .. '"'
end

-- Integer keys first, ascending; then text keys byte by byte.
local function sorted_keys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) ~= type(b) then return type(a) == "number" end
    return a < b
  end)
  return keys
end

local function dump(v)
  local kind = type(v)
  if kind == "string" then return quote(v) end
  if kind == "number" then return string.format("%.17g", v) end
  if kind ~= "table" then return tostring(v) end
  local parts = {}
  for _, k in ipairs(sorted_keys(v)) do
    local key = type(k) == "number" and string.format("%d", k) or quote(k)
    parts[#parts + 1] = "[" .. key .. "]=" .. dump(v[k])
  end
  return "{" .. table.concat(parts, ",") .. "}"
end

for _, name in ipairs(sorted_keys(env)) do
  io.write(name, "=", dump(env[name]), "\n")
end
