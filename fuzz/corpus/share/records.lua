
QuorbitDB = {
["walks"] = {
{ ["at"] = 1799999940, ["map"] = 14, ["sx"] = -89.5, ["sy"] = 2, ["gx"] = 3, ["gy"] = 4, ["planYards"] = 10.5, ["planSeconds"] = 11, ["predicted"] = 12, ["seconds"] = 13, ["moving"] = 14, ["walked"] = 15, ["speed"] = 1.5, ["mounted"] = 0.5, ["replans"] = 0, ["version"] = "1.0", ["source"] = "flight_path", ["resumed"] = true },
{ ["at"] = 1790000000, ["map"] = 1429, ["sx"] = 0.1, ["sy"] = -0, ["gx"] = 1e-7, ["gy"] = 49999.75, ["planYards"] = 0, ["planSeconds"] = 0, ["predicted"] = 864000, ["seconds"] = 86400, ["moving"] = 0, ["walked"] = 1000000, ["speed"] = 200, ["mounted"] = 1, ["replans"] = 10000, ["version"] = "10.2.7" },
{ ["at"] = 1800000300, ["map"] = 0, ["sx"] = 50000, ["sy"] = -50000, ["gx"] = 0, ["gy"] = 0, ["planYards"] = 2.5, ["planSeconds"] = 0.125, ["predicted"] = 0, ["seconds"] = 0, ["moving"] = 0, ["walked"] = 2.5, ["speed"] = 0, ["mounted"] = 0, ["replans"] = 3, ["version"] = "2" },
},
["departures"] = {
["12@Realm \"Q\""] = { ["t0"] = 1799999970.5, ["at"] = 1800000000 },
["7@Kazzak"] = { ["t0"] = 1799990000, ["at"] = 1799990030 },
},
["flights"] = { ["log"] = {
{ ["hop"] = "1>2", ["seconds"] = 95.25, ["at"] = 1799999000 },
{ ["hop"] = "31>400", ["seconds"] = 1800, ["at"] = 1700000000 },
{ ["hop"] = "9>10", ["seconds"] = 5, ["at"] = 1800000300 },
} },
["notes"] = {
{ ["id"] = "n-1", ["at"] = 1799999990, ["kind"] = "stuck", ["map"] = 1429, ["x"] = 0.25, ["y"] = -0, ["after"] = true },
{ ["id"] = "trail_2", ["at"] = 1799000000, ["trail"] = { 1.5, 2, 3e20 }, ["plan"] = { ["a"] = 1 }, ["v"] = "1.0", ["kind"] = "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk" },
},
}
QuorbitCharDB = nil
