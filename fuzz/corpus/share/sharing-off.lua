QuorbitDB = {
["shareWalks"] = false,
["walks"] = {
{ ["at"] = 1800000000, ["map"] = 1, ["sx"] = 1, ["sy"] = 2, ["gx"] = 3, ["gy"] = 4, ["planYards"] = 10, ["planSeconds"] = 11, ["predicted"] = 12, ["seconds"] = 13, ["moving"] = 14, ["walked"] = 15, ["speed"] = 1.5, ["mounted"] = 0.5, ["replans"] = 0, ["version"] = "1.0" },
},
["notes"] = { { ["id"] = "x", ["at"] = 1800000000 } },
}
