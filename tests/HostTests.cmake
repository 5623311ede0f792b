# placeholder until the host test lands
