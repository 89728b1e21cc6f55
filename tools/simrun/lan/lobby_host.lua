-- The host's side of the staging-room run: hosts, waits for the guest,
-- takes race 2, colour 3 and position 1, says "hi", waits for the guest's
-- "hello", gets ready and stays until the guest is ready.
net.CreateLANLobby()
sim.poll(300)
net.CreateGame("practice", "", "steppe", 2, 1, 0, false, 0)
sim.until_true(function() local n = sim.players() return n >= 2 end, 60000, "the guest")
sim.poll(1500)
local _, _, own = sim.players()
net.GLSetPlayerRace(own, 2)
net.GLSetPlayerColor(own, 3)
sim.poll(1000)
net.GLSendMessage("hi")
assert(sim.wait("GLCHAT_MESSAGE", 30000), "no message from the guest")
net.GLSetPlayerReady(own, true)
sim.until_true(function() local _, ready = sim.players() return ready >= 2 end, 30000, "readiness")
sim.poll(2000)
