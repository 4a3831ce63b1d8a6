[playlist]
NumberOfEntries=3
File2=sub/deep.mp3
Title2=Deep
File1=rel.mp3
File10=C:\\music\\a.mp3
Version=2
