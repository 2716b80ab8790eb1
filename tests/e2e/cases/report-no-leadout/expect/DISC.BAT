rem	[KESTAL BAT]

