A = "esc \"q\" \\ \n \t \065\066 \255 \
next line"
B = 'single \' quote'
C = [==[long ]] string
with ]=] inside]==]
--[[ block
comment ]] D = { true, false, nil, { {} } ; "x" }
-- line comment
E = "caf\195\169"
