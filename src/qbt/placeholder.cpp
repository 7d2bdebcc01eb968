namespace qbt {}
