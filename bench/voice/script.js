// The script the benchmark reads aloud: ordinary prose in six paragraphs, a few names.
export const PARAGRAPHS = [
  'Good evening and welcome to the show. Tonight we will talk about the weather in the city and the news from the council. It has been a long week for everyone, and we have a lot to cover before the end of the hour.',
  'Last week the council met to discuss the new bridge over the river. Many people came to the meeting and asked questions about the cost. The mayor said the work would start in the spring and finish before the end of next year.',
  'Our reporter Martha Kelvara travelled to the mountains to see the first snow of the winter. She spoke to farmers who worry about their animals and to families who were happy to see their children playing outside again.',
  'In the north of the country the roads were closed for two days. The police asked drivers to stay at home unless their journey was really needed. Schools opened late on Tuesday, and most of the trains ran again by the evening.',
  'Now for something different. A small theatre in the old town is putting on a play written by a local teacher. The story follows a young woman who finds a box of letters in her garden and sets out to learn who wrote them.',
  'That is all we have time for tonight. Thank you for watching, and we hope you will join us again tomorrow at the same time. Have a good night, and take care of each other.',
];

export const AD_LIB = 'And I have to say, that is something I really care about myself.';
