# The map makes its selection, which the game library holds.
quandor_link(${name} gamemap game)
