
QuorbitDB = {
	["walks"] = {
		{
			["at"] = 1700000000,
			["sx"] = -89.5,
			["version"] = "1.0",
		}, -- [1]
	},
	["shareWalks"] = false,
	[1] = 0x1F,
	[2] = 1e300,
	[-3] = -0.0,
}
QuorbitCharDB = nil
