quandor_link(${name} gamemap)
